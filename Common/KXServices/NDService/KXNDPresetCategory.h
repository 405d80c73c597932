#pragma once

#include "Common/KXServices/NDService/KXNDPresetWrapper.h"

/// A folder of presets. A category names its parent by uuid, so categories form a tree whose roots have no parent;
/// presets name their categories by uuid. Its JSON form is embedded in sidecar and preset files, its compact text is
/// the preset store's category entry.
///
/// No lock; holders serialise their access.
class KXNDPresetCategory : public CBaseCore {
public:
    static const QString kFavoritesCategoryName; ///< "Favorites"
    static const QString kOffCategoryName;       ///< "Off"

    /// Generates a uuid first when there is none.
    const std::string& uuid() const;
    void setUUID(const std::string& uuid) { mUuid = uuid; }
    bool uuidEmpty() const { return mUuid.empty(); }

    const std::string& defaultPreset() const { return mDefaultPreset; }
    void setDefaultPreset(const std::string& uuid) { mDefaultPreset = uuid; }
    const std::string& parentUUID() const { return mParentUUID; }
    void setParentUUID(const std::string& uuid) { mParentUUID = uuid; }
    bool topLevelCategory() const { return mParentUUID.empty(); }
    bool subCategory() const { return !mParentUUID.empty(); }
    const QString& name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    const QString& type() const { return mType; }
    void setType(const QString& type) { mType = type; }
    QDateTime modified() const { return mModified; }
    void setModified(const QDateTime& modified) { mModified = modified; }
    KXNDUsage usage() const { return mUsage; }
    void setUsage(KXNDUsage usage) { mUsage = usage; }
    bool visibleToUser() const { return mVisibleToUser; }
    void setVisibleToUser(bool visible) { mVisibleToUser = visible; }
    bool userHidden() const { return mUserHidden; }
    /// Also makes the category visible exactly when it isn't hidden.
    void setUserHidden(bool hidden)
    {
        mUserHidden = hidden;
        mVisibleToUser = !hidden;
    }
    const std::vector<std::string>& pluginID() const { return mPluginID; }
    void setPluginID(const std::vector<std::string>& pluginIDs) { mPluginID = pluginIDs; }
    bool getCloudConnect() const { return mCloudConnect; }
    void setCloudConnect(bool cloud) { mCloudConnect = cloud; }
    const QString& version() const { return mVersion; }
    void setVersion(const QString& version) { mVersion = version; }
    const QString& preview() const { return mPreview; }
    void setPreview(const QString& preview) { mPreview = preview; }
    const QString& B2PreviewID() const { return mB2PreviewID; }
    void setB2PreviewID(const QString& id) { mB2PreviewID = id; }

    /// Adds its keys to `object`; the uuid is written as it is stored, even empty.
    int makeJsonData(QJsonObject& object) const;
    /// Old names of built-in categories are read as their new names.
    int readJsonData(const QJsonObject& object);
    int makeRawData(std::string& bytes) const;
    int readRawData(const std::string& bytes);

private:
    mutable std::string mUuid;
    std::string mDefaultPreset;
    std::string mParentUUID;
    QString mName;
    QString mType;
    QDateTime mModified;
    KXNDUsage mUsage = kKXNDUsageNone;
    bool mVisibleToUser = false;
    bool mUserHidden = false;
    std::vector<std::string> mPluginID;
    bool mCloudConnect = false;
    QString mVersion;
    QString mPreview;
    QString mB2PreviewID;
};
