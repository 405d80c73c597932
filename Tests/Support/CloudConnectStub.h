/*
 * Gives the methods of the cloud sync interface fixed inline answers that keep no state of their
 * own, start no work and reach no server, so calls may come in any order and don't affect one
 * another. Reads of a single item succeed with a null pointer, whereas vectors passed in for
 * results are left as they are. A caller under test therefore meets two different outcomes: an
 * error status, or success with nothing found.
 */
#pragma once

#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"

/// Cloud sync that holds nothing and can do nothing: a test's stand-in overrides only what it is about. Operations
/// answer 1025, queries false or nothing, and reads find nothing.
class CloudConnectStub : public IKXCloudConnect {
public:
    bool isEnrolled() override { return false; }
    bool isEnabled() override { return false; }
    bool isStorageAuthorized() override { return false; }
    // The control center is dropped, not kept, so `controlCenterCopy` gives null even after one
    // was set.
    void setControlCenter(IKXCloudConnectControlCenter*) override {}
    IKXCloudConnectControlCenter* controlCenterCopy() override { return nullptr; }
    // The flag is cleared even though the call fails, so a caller that looks at it before the
    // status reads a definite value. The string is left alone.
    int enroll(const _KXCloudConnectEnrollParams&, __KXProgress*, bool& enrolledNow, QString&) override
    {
        enrolledNow = false;
        return kKXErrNotImplemented;
    }
    int reset(__KXProgress*) override { return kKXErrNotImplemented; }
    int clearChangeBus(__KXProgress*) override { return kKXErrNotImplemented; }
    int setClientName(const QString&) override { return kKXErrNotImplemented; }
    bool isPaused() const override { return false; }
    void setFastPollServer(bool) override {}
    // Nothing is queued behind the asynchronous calls: the returned status is all that the caller
    // gets.
    int publishAsync(const QString&, KXCloudConnectPolicy) override { return kKXErrNotImplemented; }
    int unpublishAsync(const QString&) override { return kKXErrNotImplemented; }
    int syncContainerAsync(const QString&) override { return kKXErrNotImplemented; }
    int syncPhotoAsync(const QString&, bool, bool, int) override { return kKXErrNotImplemented; }
    // A subclass that overrides one overload of `getMessages`, `update` or `readCopy` hides the
    // others by name for calls through its own type; calls through the interface still find them.
    int getMessages(const QString&, std::vector<_KXCloudConnectChange>&, QString&) override
    {
        return kKXErrNotImplemented;
    }
    int getMessages(const QDateTime&, std::vector<_KXCloudConnectChange>&, QString&) override
    {
        return kKXErrNotImplemented;
    }
    int preflightContainer(KXExploreBaseItem*) override { return kKXErrNotImplemented; }
    int remove(const std::vector<KXExploreKey>&, bool, bool, const QString&, bool) override
    {
        return kKXErrNotImplemented;
    }
    int update(const std::vector<KXExploreBaseItem*>&, bool, int, const QString&, const HintMap&,
               std::vector<KXExploreServiceChange>&) override
    {
        return kKXErrNotImplemented;
    }
    int update(const std::vector<KXExploreBaseItem*>&, int, const QString&,
               std::vector<KXExploreServiceChange>&) override
    {
        return kKXErrNotImplemented;
    }
    int getSettings(const std::vector<std::string>&, std::vector<KXNDPresetWrapper*>&) override
    {
        return kKXErrNotImplemented;
    }
    int getSettingsForPhotos(const std::vector<QString>&, const QString&, SettingsMap&) override
    {
        return kKXErrNotImplemented;
    }
    int setSettingForPhotos(const std::vector<PhotoSettings>&, bool) override { return kKXErrNotImplemented; }
    int deleteSettings(const std::vector<std::string>&) override { return kKXErrNotImplemented; }
    int storePreset(KXNDPresetWrapper*, bool) override { return kKXErrNotImplemented; }
    // Not the inverse of `guidFromKey`: every guid gives the same default key, while a key's own
    // text comes back as its guid. A test that needs the round trip has to override this.
    KXExploreKey keyFromGuid(const QString&, ExploreItemType) override { return {}; }
    QString guidFromKey(const KXExploreKey& key) override { return QString::fromStdString(key.value()); }
    // Success with nothing added: a caller that passes an empty vector gets it back empty, and one
    // that reuses a vector keeps its old entries.
    int readCopy(const std::vector<KXExploreKey>&, int, std::vector<KXExploreBaseItem*>&) override
    {
        return kKXNoError;
    }
    // The status alone doesn't tell whether something was found; the caller has to look at the
    // pointer too. It is set to null so that no earlier value passes for a result.
    int readCopy(const QString&, ExploreItemType, int, KXExploreBaseItem*& item) override
    {
        item = nullptr;
        return kKXNoError;
    }
    int readCopy(const KXExploreKey&, int, KXExploreBaseItem*& item) override
    {
        item = nullptr;
        return kKXNoError;
    }
    int readFolderCopy(const QString&, int, KXExploreFolder*& folder) override
    {
        folder = nullptr;
        return kKXNoError;
    }
    int readAlbumCopy(const QString&, int, KXExploreAlbum*& album) override
    {
        album = nullptr;
        return kKXNoError;
    }
    bool keyExists(const KXExploreKey&) override { return false; }
    bool guidExists(const QString&) override { return false; }
    // Unlike the reads above, a search fails, though it clears the view as well.
    int searchAdvancedSync(KXExploreSearchNode*, const KXExploreSortParams&, KXExploreResultView*& view, __KXProgress*,
                           IKXExploreDatabaseSession*) override
    {
        view = nullptr;
        return kKXErrNotImplemented;
    }
    // The two listings differ: albums are an empty success, root folders an error, so a caller
    // that needs both takes its failure path at the folders.
    int getAllAlbums(std::vector<KXExploreAlbum*>&) override { return kKXNoError; }
    int getRootFolders(std::vector<KXExploreKey>&) override { return kKXErrNotImplemented; }
};
