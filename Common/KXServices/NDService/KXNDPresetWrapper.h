#pragma once

#include "Platform/Foundation/CFData.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

/// What a settings record or a preset category is for. The values are stored: they never change.
enum KXNDUsage : uint32_t {
    kKXNDUsageNone = 0,
    kKXNDUsagePhotoSettings = 1, ///< the edit settings of one photo
    kKXNDUsagePreset = 2,
    kKXNDUsageStyle = 3, ///< a named settings set of one module or tool
    kKXNDUsageSearch = 4,
    kKXNDUsageLensOverrides = 6,
};

/// The criteria of a preset search. Empty texts and usage 0 match anything; the two flags are compared as they are.
struct KXNDSearchParams {
    QString name;
    std::string pluginID;
    bool favorite = false;
    bool factory = false;
    KXNDUsage usage = kKXNDUsageNone;
};

/// One settings record: a preset, a photo's edit settings of one kind, a style, a search preset or the lens overrides,
/// told apart by its usage. It holds an opaque settings blob and what describes it.
///
/// Three stored forms: the metadata JSON object (in sidecars), the same object as compact text (the preset store's
/// metadata entry) and the blob's bytes (the store's settings entry). The uuid is in none of them: it is the key.
///
/// No lock: holders share a record by reference counting and serialise their access to it.
class KXNDPresetWrapper : public CBaseCore {
public:
    using Permissions = int32_t;

    KXNDPresetWrapper() = default;
    ~KXNDPresetWrapper() override = default;

    bool changed() const { return mChanged; }
    void setChanged(bool changed) { mChanged = changed; }

    /// Generates a uuid first when there is none; that doesn't count as a change.
    const std::string& uuid() const;
    void setUUID(const std::string& uuid);
    /// True when the uuid is not empty.
    bool getUUID(QString& uuid) const;

    KXNDUsage usage() const { return mUsage; }
    void setUsage(KXNDUsage usage);
    QDateTime timestamp() const { return mTimestamp; }
    void setTimestamp(const QDateTime& timestamp);
    QDateTime created() const { return mCreated; }
    /// Sets `modified` to the same date.
    void setCreated(const QDateTime& created);
    QDateTime modified() const { return mModified; }
    void setModified(const QDateTime& modified) { mModified = modified; }
    bool favorite() const { return mFavorite; }
    void setFavorite(bool favorite);

    /// Borrowed.
    CFDataRef data() const { return mData.get(); }
    CFIndex dataSize() const { return mData ? mData->length() : 0; }
    /// Retains the blob. With `checksum`, also sets the checksum to the blob's CRC-32.
    void setData(CFDataRef data, bool checksum);

    const std::vector<std::string>& pluginID() const { return mPluginID; }
    void setPluginID(const std::vector<std::string>& pluginIDs);
    void addPluginID(const std::string& pluginID);

    const QString& name() const { return mName; }
    void setName(const QString& name);
    const QString& lastEditMachineUUID() const { return mLastEditMachineUUID; }
    void setLastEditMachineUUID(const QString& machine);
    const std::string& originalPresetUUID() const { return mOriginalPresetUUID; }
    void setOriginalPresetUUID(const std::string& uuid);
    bool factory() const { return mFactory; }
    void setFactory(bool factory);
    bool visibleToUser() const { return mVisibleToUser; }
    void setVisibleToUser(bool visible);
    bool userHidden() const { return mUserHidden; }
    /// Also makes the record visible exactly when it isn't hidden.
    void setUserHidden(bool hidden);
    int32_t checksum() const { return mChecksum; }

    const QList<std::string>& categories() const { return mCategories; }
    const QList<std::string>& deletedCategoryMemberships() const { return mDeletedCategoryMemberships; }
    void addCategoryMembership(const std::string& uuid);
    void removeCategoryMembership(const std::string& uuid);
    void setCategoryMembership(const std::string& uuid);
    void setDeletedCategoryMemberships(const QList<std::string>& uuids);

    Permissions permissions() const { return mPermissions; }
    void setPermissions(Permissions permissions);
    const QString& authorName() const { return mAuthorName; }
    void setAuthorName(const QString& name);
    const QString& authorOrvaneID() const { return mAuthorOrvaneID; }
    void setAuthorOrvaneID(const QString& id);
    bool getCloudConnect() const { return mCloudConnect; }
    void setCloudConnect(bool cloud) { mCloudConnect = cloud; }
    int32_t sortOrder() const { return mSortOrder; }
    void setSortOrder(int32_t order);
    bool addSeparatorAfter() const { return mAddSeparatorAfter; }
    void setAddSeparatorAfter(bool separator);
    int32_t presetVersion() const { return mPresetVersion; }
    void setPresetVersion(int32_t version);
    bool corrupt() const { return mCorrupt; }
    void setCorrupt(bool corrupt) { mCorrupt = corrupt; }

    bool isValid() const { return true; }

    /// A new record with one reference for the caller, or `kKXErrMemory`. The deep copy copies the blob and has no
    /// uuid; the shallow one shares the blob and keeps the uuid only with `keepUuid`.
    int deepCopy(KXNDPresetWrapper*& copy) const;
    int shallowCopy(KXNDPresetWrapper*& copy, bool keepUuid) const;

    // The flag of the four metadata forms has no effect.
    int makeJsonMetadata(bool, QJsonObject& object) const;
    int readJsonMetadata(bool, const QJsonObject& object);
    int makeRawMetadata(bool, std::string& bytes) const;
    int readRawMetadata(bool, const std::string& bytes);
    /// The blob's bytes; `kKXErrNoObject` without a blob.
    int makeRawSettings(std::string& bytes) const;
    int readRawSettings(const std::string& bytes);

    /// ".kxp", or ".kxr" for a preset of the resize module alone.
    QString fileExtension() const;
    bool matches(const KXNDSearchParams& params) const;

private:
    void touch();

    bool mChanged = false;
    mutable std::string mUuid;
    KXNDUsage mUsage = kKXNDUsageNone;
    QDateTime mTimestamp;
    QDateTime mCreated;
    QDateTime mModified;
    bool mFavorite = false;
    CFDataPtr mData;
    std::vector<std::string> mPluginID;
    QString mName;
    QString mLastEditMachineUUID;
    std::string mOriginalPresetUUID;
    bool mFactory = false;
    bool mVisibleToUser = false;
    bool mUserHidden = false;
    int32_t mChecksum = 0;
    QList<std::string> mCategories;
    QList<std::string> mDeletedCategoryMemberships;
    Permissions mPermissions = 0;
    QString mAuthorName;
    QString mAuthorOrvaneID;
    bool mCloudConnect = false;
    int32_t mSortOrder = 1000;
    bool mAddSeparatorAfter = false;
    int32_t mPresetVersion = 0;
    bool mCorrupt = false;
};
