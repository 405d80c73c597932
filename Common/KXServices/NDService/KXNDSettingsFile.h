#pragma once

#include "Common/KXServices/NDService/KXNDPhotoSettings.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"

#include <QMap>
#include <QReadWriteLock>

#include <map>
#include <vector>

/// The in-memory form of one sidecar or preset file: its photo entries, the settings records they link and the preset
/// categories. Every change raises a changed flag; the sidecar writer writes a file only while it reports one.
///
/// Its reader-writer lock is not recursive: queries take it shared, changes exclusive, and the NoLock operations serve
/// a caller that holds it exclusively through `lock` and `unlock`.
class KXNDSettingsFile : public CBaseCore {
public:
    /// The values of `type`.
    enum FileType : int { kTypeNone = 0, kTypePhotoSidecar = 1, kTypePresetFile = 2 };

    KXNDSettingsFile() = default;
    ~KXNDSettingsFile() override;

    int type() const;
    void setType(int type);
    int version() const;

    /// Always raises the flag.
    void setVersion(int version);
    QString defaultText() const;
    void setDefault(const QString& text);

    /// No photos and no settings records; categories don't count.
    bool isEmpty() const;
    bool isChanged() const;
    /// Of the file and of every photo entry.
    void setChanged(bool changed);

    QList<QString> photoKeys() const;
    /// Borrowed, or null.
    KXNDPhotoSettings* photoSettings(const QString& guid) const;
    KXNDPhotoSettings* photoSettingsNoLock(const QString& guid) const;
    /// With a reference for the caller, or null.
    KXNDPhotoSettings* photoSettingsCopy(const QString& guid) const;
    /// The first entry in key order of exactly that name; null for an empty name.
    KXNDPhotoSettings* photoSettingsByName(const QString& name) const;
    /// A null record removes the entry.
    void setPhotoSettings(const QString& guid, KXNDPhotoSettings* record);
    void setPhotoSettingsNoLock(const QString& guid, KXNDPhotoSettings* record);
    void removePhotoEntry(const QString& guid);
    /// Removes the entry and the settings records it links that no other entry links.
    void removePhoto(const QString& guid);
    /// Moves the entry to another key, replacing what is there; the record keeps its GUID. False when there was none.
    bool movePhoto(const QString& oldGuid, const QString& newGuid);
    /// As `movePhoto`, and gives the record the new GUID.
    void renamePhoto(const QString& oldGuid, const QString& newGuid);

    KXNDPresetWrapper* setting(const std::string& uuid) const;
    /// Borrowed, in uuid order.
    std::vector<KXNDPresetWrapper*> settings() const;
    /// With a reference each, in uuid order.
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> settingsCopy() const;
    /// A null record removes the entry.
    void setSetting(const std::string& uuid, KXNDPresetWrapper* record);
    void setSettingNoLock(const std::string& uuid, KXNDPresetWrapper* record);
    void removeSetting(const std::string& uuid);
    /// Links `record` to the photo under the setting type, making the photo's entry when there is none; without a
    /// record, unlinks the type and drops the record it linked. A record that another entry still links stays.
    void setSettingForPhoto(const QString& guid, int type, const std::string& pluginID, KXNDPresetWrapper* record);

    std::vector<KXNDPresetCategory*> categories() const;
    void setCategory(const std::string& uuid, KXNDPresetCategory* category);

    void lock() { mLock.lockForWrite(); }
    void unlock() { mLock.unlock(); }

private:
    bool linkedByOtherPhotoNoLock(const std::string& uuid, const QString& exceptGuid) const;

    mutable QReadWriteLock mLock;
    bool mChanged = false;
    int mType = kTypeNone;
    QString mDefault;
    QMap<QString, KXSharedPtrCpp<KXNDPhotoSettings>> mPhotos;
    std::map<std::string, KXSharedPtrCpp<KXNDPresetWrapper>> mSettings;
    std::map<std::string, KXSharedPtrCpp<KXNDPresetCategory>> mCategories;
    int mVersion = 0;
};
