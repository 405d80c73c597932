#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"
#include "Common/KXServices/ExploreService/Items/KXExploreServiceChange.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <string>
#include <vector>

class IKXCloudConnectControlCenter;
class IKXExploreDatabaseSession;
class KXExploreAlbum;
class KXExploreBaseItem;
class KXExploreFolder;
class KXExploreResultView;
class KXExploreSearchNode;
class KXExploreSortParams;
class KXNDPresetWrapper;
struct _KXCloudConnectChange;
struct _KXCloudConnectEnrollParams;
struct __KXProgress;

/// Cloud sync as the catalog sees it: items that live only in the cloud, read and written like local ones, and the
/// account's state and sync operations that the catalog and the host reach through it.
///
/// Items and views that come back carry a reference for the caller. Finding nothing is a success with a null item.
class IKXCloudConnect : public CBaseCore {
public:
    /// A photo's settings record, borrowed for the call, with the photo's GUID.
    struct PhotoSettings {
        KXNDPresetWrapper* settings = nullptr;
        QString photoGuid;
    };
    /// Settings records by photo GUID; the records are the caller's.
    using SettingsMap = std::map<QString, std::vector<KXSharedPtrCpp<KXNDPresetWrapper>>>;
    /// The change hints of items by item GUID: which parts of each item changed.
    using HintMap = std::map<QString, std::vector<KXExploreServiceChangeHint>>;

    // The account and this client.
    virtual bool isEnrolled() = 0;
    virtual bool isEnabled() = 0;
    virtual bool isStorageAuthorized() = 0;
    /// Takes a reference; null removes it.
    virtual void setControlCenter(IKXCloudConnectControlCenter* center) = 0;
    /// With a reference for the caller; null when none is set.
    virtual IKXCloudConnectControlCenter* controlCenterCopy() = 0;
    /// Enrols this client with the account that the parameters name; `message` is the server's, in every case.
    virtual int enroll(const _KXCloudConnectEnrollParams& params, __KXProgress* progress, bool& enrolledNow,
                       QString& message)
        = 0;
    /// Wipes the account on the server and in the storage, then this client's side.
    virtual int reset(__KXProgress* progress) = 0;
    /// Deletes every change message of the account on the server.
    virtual int clearChangeBus(__KXProgress* progress) = 0;
    virtual int setClientName(const QString& name) = 0;
    virtual bool isPaused() const = 0;
    /// Polls the server at the fast interval, or back at the slow one.
    virtual void setFastPollServer(bool fast) = 0;

    // Sync work, queued.
    virtual int publishAsync(const QString& containerGuid, KXCloudConnectPolicy policy) = 0;
    virtual int unpublishAsync(const QString& containerGuid) = 0;
    virtual int syncContainerAsync(const QString& containerGuid) = 0;
    /// A photo's preview and, as asked, its original and editable proxy, as one group.
    virtual int syncPhotoAsync(const QString& guid, bool original, bool editableProxy, int priority) = 0;

    /// The server's change messages after a message ID, or after a time, sorted by ID; `next` is the ID to go on
    /// from. 1005 for an empty ID or a null time, 1063 before the sync is initialised.
    virtual int getMessages(const QString& afterId, std::vector<_KXCloudConnectChange>& changes, QString& next) = 0;
    virtual int getMessages(const QDateTime& since, std::vector<_KXCloudConnectChange>& changes, QString& next) = 0;

    /// Reads a container's children, fetching from the server those that the sync keeps no copy of.
    virtual int preflightContainer(KXExploreBaseItem* container) = 0;
    virtual int remove(const std::vector<KXExploreKey>& keys, bool, bool, const QString& reason, bool) = 0;
    /// With `storeLocally` the items are written to the sync's own copies first; `hints` gives an item's hints by
    /// GUID, in place of its own. Appends the changes that the catalog should announce.
    virtual int update(const std::vector<KXExploreBaseItem*>& items, bool storeLocally, int flags,
                       const QString& reason, const HintMap& hints, std::vector<KXExploreServiceChange>& changes)
        = 0;
    /// The form above, storing locally, with no hints.
    virtual int update(const std::vector<KXExploreBaseItem*>& items, int flags, const QString& reason,
                       std::vector<KXExploreServiceChange>& changes)
        = 0;

    // Settings records on the server.
    /// Settings records are never fetched by UUID alone.
    virtual int getSettings(const std::vector<std::string>& uuids, std::vector<KXNDPresetWrapper*>& records) = 0;
    /// The settings of the photos, by photo GUID; `syncAuthorization` goes with the request when not empty.
    virtual int getSettingsForPhotos(const std::vector<QString>& photoGuids, const QString& syncAuthorization,
                                     SettingsMap& settings)
        = 0;
    /// In one request, or, `queued`, as one upload job each.
    virtual int setSettingForPhotos(const std::vector<PhotoSettings>& items, bool queued) = 0;
    virtual int deleteSettings(const std::vector<std::string>& uuids) = 0;
    /// Only `queued`: a preset goes to the server as an upload job.
    virtual int storePreset(KXNDPresetWrapper* preset, bool queued) = 0;

    /// The cloud key of a GUID, and the GUID of any key.
    virtual KXExploreKey keyFromGuid(const QString& guid, ExploreItemType type) = 0;
    virtual QString guidFromKey(const KXExploreKey& key) = 0;

    /// Appends the items that exist.
    virtual int readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items) = 0;
    virtual int readCopy(const QString& guid, ExploreItemType type, int flags, KXExploreBaseItem*& item) = 0;
    virtual int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) = 0;
    virtual int readFolderCopy(const QString& guid, int flags, KXExploreFolder*& folder) = 0;
    virtual int readAlbumCopy(const QString& guid, int flags, KXExploreAlbum*& album) = 0;
    /// Whether the sync holds the item of the key's GUID; its type and origin are not looked at.
    virtual bool keyExists(const KXExploreKey& key) = 0;
    virtual bool guidExists(const QString& guid) = 0;
    virtual int searchAdvancedSync(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                   KXExploreResultView*& view, __KXProgress* progress,
                                   IKXExploreDatabaseSession* session)
        = 0;
    virtual int getAllAlbums(std::vector<KXExploreAlbum*>& albums) = 0;
    /// The keys of the top folders of the cloud.
    virtual int getRootFolders(std::vector<KXExploreKey>& keys) = 0;
};
