/*
 * Keeps photo entries, settings records and categories in maps of counted references, guarded by
 * one reader-writer lock. A photo entry doesn't hold its settings: it maps a setting type to the
 * uuid of a record in mSettings, and several photos may name the same uuid. Removing a photo or
 * replacing its setting therefore first asks linkedByOtherPhotoNoLock whether the record is still
 * in use. Public methods take the lock and then work on the maps or call NoLock helpers; code that
 * already holds the lock must keep to the helpers, or it blocks itself.
 */
#include "Common/KXServices/NDService/KXNDSettingsFile.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace {

// Puts value under key, or removes the key when value is null. Returns false only when the key
// already holds this very pointer: records are compared by identity, so storing an edited record
// again under its key counts as no change.
template <class Map, class Key, class Value>
bool store(Map& map, const Key& key, Value* value)
{
    const auto found = map.find(key);
    if (found != map.end() && found->get() == value)
        return false;
    if (found != map.end())
        map.erase(found);
    // KXRetain adds a reference for the map; the caller keeps the one it has.
    if (value)
        map.insert(key, KXRetain(value));
    return true;
}

template <class Value>
bool store(std::map<std::string, KXSharedPtrCpp<Value>>& map, const std::string& key, Value* value)
{
    const auto found = map.find(key);
    if (found != map.end() && found->second.get() == value)
        return false;
    // emplace doesn't overwrite, so an old entry left here would stay and the new record would be
    // dropped.
    if (found != map.end())
        map.erase(found);
    if (value)
        map.emplace(key, KXRetain(value));
    return true;
}

} // namespace

KXNDSettingsFile::~KXNDSettingsFile()
{
    const QWriteLocker lock(&mLock);
    mPhotos.clear();
    mSettings.clear();
    mCategories.clear();
}

int KXNDSettingsFile::type() const
{
    const QReadLocker lock(&mLock);
    return mType;
}

void KXNDSettingsFile::setType(int type)
{
    const QWriteLocker lock(&mLock);
    // An equal value leaves the flag as it is, so setting the same type again is no reason to
    // write the file.
    if (mType != type) {
        mType = type;
        mChanged = true;
    }
}

int KXNDSettingsFile::version() const
{
    const QReadLocker lock(&mLock);
    return mVersion;
}

void KXNDSettingsFile::setVersion(int version)
{
    const QWriteLocker lock(&mLock);
    mVersion = version;
    mChanged = true;
}

QString KXNDSettingsFile::defaultText() const
{
    const QReadLocker lock(&mLock);
    return mDefault;
}

void KXNDSettingsFile::setDefault(const QString& text)
{
    const QWriteLocker lock(&mLock);
    if (mDefault != text) {
        mDefault = text;
        mChanged = true;
    }
}

bool KXNDSettingsFile::isEmpty() const
{
    const QReadLocker lock(&mLock);
    return mPhotos.isEmpty() && mSettings.empty();
}

bool KXNDSettingsFile::isChanged() const
{
    const QReadLocker lock(&mLock);
    if (mChanged)
        return true;
    // An entry edited through a pointer from photoSettings raises nothing in this class, so each
    // photo's own flag counts as well.
    for (const auto& photo : mPhotos) {
        if (photo->changed())
            return true;
    }
    return false;
}

void KXNDSettingsFile::setChanged(bool changed)
{
    const QWriteLocker lock(&mLock);
    mChanged = changed;
    // Clearing mChanged alone wouldn't do: isChanged would still find a raised flag in a photo.
    for (const auto& photo : mPhotos)
        photo->setChanged(changed);
}

QList<QString> KXNDSettingsFile::photoKeys() const
{
    const QReadLocker lock(&mLock);
    return mPhotos.keys();
}

KXNDPhotoSettings* KXNDSettingsFile::photoSettings(const QString& guid) const
{
    // The lock covers the lookup only. The pointer carries no reference, so it is good only while
    // something else, such as the entry, keeps the record alive.
    const QReadLocker lock(&mLock);
    return photoSettingsNoLock(guid);
}

KXNDPhotoSettings* KXNDSettingsFile::photoSettingsNoLock(const QString& guid) const
{
    const auto found = mPhotos.find(guid);
    return found != mPhotos.end() ? found->get() : nullptr;
}

KXNDPhotoSettings* KXNDSettingsFile::photoSettingsCopy(const QString& guid) const
{
    const QReadLocker lock(&mLock);
    // The reference is taken while the lock is held, so no other thread can remove the entry and
    // release the record between lookup and retain. detach hands that reference to the caller, who
    // has to release it.
    return KXRetain(photoSettingsNoLock(guid)).detach();
}

KXNDPhotoSettings* KXNDSettingsFile::photoSettingsByName(const QString& name) const
{
    if (name.isEmpty())
        return nullptr;
    const QReadLocker lock(&mLock);
    for (const auto& photo : mPhotos) {
        if (photo && photo->name() == name)
            return photo.get();
    }
    return nullptr;
}

void KXNDSettingsFile::setPhotoSettings(const QString& guid, KXNDPhotoSettings* record)
{
    const QWriteLocker lock(&mLock);
    setPhotoSettingsNoLock(guid, record);
}

void KXNDSettingsFile::setPhotoSettingsNoLock(const QString& guid, KXNDPhotoSettings* record)
{
    if (store(mPhotos, guid, record))
        mChanged = true;
}

void KXNDSettingsFile::removePhotoEntry(const QString& guid)
{
    const QWriteLocker lock(&mLock);
    // Only the entry goes; the records it linked stay in mSettings, unlike in removePhoto.
    if (mPhotos.remove(guid) > 0)
        mChanged = true;
}

// Needs the lock held by the caller. With photos A and B both linking u1, asking for u1 except A
// finds B's link and answers true; if only A links u1, its own link is skipped and the answer is
// false.
bool KXNDSettingsFile::linkedByOtherPhotoNoLock(const std::string& uuid, const QString& exceptGuid) const
{
    for (auto it = mPhotos.begin(); it != mPhotos.end(); ++it) {
        if (it.key() == exceptGuid || !it.value())
            continue;
        for (const std::string& pluginID : it.value()->pluginIds()) {
            if (it.value()->settingFor(pluginID) == uuid)
                return true;
        }
    }
    return false;
}

void KXNDSettingsFile::removePhoto(const QString& guid)
{
    const QWriteLocker lock(&mLock);
    const KXSharedPtrCpp<KXNDPhotoSettings> photo = mPhotos.value(guid);
    if (!photo)
        return;
    // A record that another photo of the file still links is that photo's setting too: it stays.
    for (const std::string& pluginID : photo->pluginIds()) {
        const std::string uuid = photo->settingFor(pluginID);
        // With A linking u1 and u2 and B linking u2, removing A erases u1 and keeps u2. A's entry
        // is still in the map at this point, which is why its GUID is passed as the exception.
        if (!linkedByOtherPhotoNoLock(uuid, guid) && mSettings.erase(uuid) > 0)
            mChanged = true;
    }
    mPhotos.remove(guid);
    mChanged = true;
}

bool KXNDSettingsFile::movePhoto(const QString& oldGuid, const QString& newGuid)
{
    const QWriteLocker lock(&mLock);
    if (!mPhotos.contains(oldGuid))
        return false;
    const KXSharedPtrCpp<KXNDPhotoSettings> photo = mPhotos.take(oldGuid);
    // An entry holding a null record is dropped instead of moved, which still counts as a change.
    if (photo)
        mPhotos.insert(newGuid, photo);
    mChanged = true;
    return true;
}

void KXNDSettingsFile::renamePhoto(const QString& oldGuid, const QString& newGuid)
{
    const QWriteLocker lock(&mLock);
    if (!mPhotos.contains(oldGuid))
        return;
    const KXSharedPtrCpp<KXNDPhotoSettings> photo = mPhotos.take(oldGuid);
    if (!photo)
        return;
    mPhotos.insert(newGuid, photo);
    // Brings the record's own GUID in line with its new key.
    photo->setGuid(newGuid);
}

KXNDPresetWrapper* KXNDSettingsFile::setting(const std::string& uuid) const
{
    const QReadLocker lock(&mLock);
    const auto found = mSettings.find(uuid);
    return found != mSettings.end() ? found->second.get() : nullptr;
}

std::vector<KXNDPresetWrapper*> KXNDSettingsFile::settings() const
{
    const QReadLocker lock(&mLock);
    std::vector<KXNDPresetWrapper*> records;
    for (const auto& [uuid, record] : mSettings)
        records.push_back(record.get());
    return records;
}

std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> KXNDSettingsFile::settingsCopy() const
{
    const QReadLocker lock(&mLock);
    // Each element carries its own reference, so the list stays usable after the lock is released
    // and records are removed.
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> records;
    for (const auto& [uuid, record] : mSettings)
        records.push_back(record);
    return records;
}

void KXNDSettingsFile::setSetting(const std::string& uuid, KXNDPresetWrapper* record)
{
    const QWriteLocker lock(&mLock);
    setSettingNoLock(uuid, record);
}

void KXNDSettingsFile::setSettingNoLock(const std::string& uuid, KXNDPresetWrapper* record)
{
    if (store(mSettings, uuid, record))
        mChanged = true;
}

void KXNDSettingsFile::removeSetting(const std::string& uuid)
{
    const QWriteLocker lock(&mLock);
    if (mSettings.erase(uuid) > 0)
        mChanged = true;
}

void KXNDSettingsFile::setSettingForPhoto(const QString& guid, int type, const std::string& pluginID,
                                          KXNDPresetWrapper* record)
{
    const QWriteLocker lock(&mLock);
    KXSharedPtrCpp<KXNDPhotoSettings> photo = mPhotos.value(guid);
    if (!photo) {
        photo = KXMakeShared<KXNDPhotoSettings>();
        photo->setGuid(guid);
        // The type argument matters only for a new entry; an existing one keeps the type it has.
        photo->setType(type);
        mPhotos.insert(guid, photo);
        mChanged = true;
    }
    // Has to be read before the link is overwritten or removed below, since it is what names the
    // old record.
    const std::string linked = photo->settingFor(pluginID);
    const bool shared = !linked.empty() && linkedByOtherPhotoNoLock(linked, guid);
    if (record) {
        // A record that another photo of the file still links stays: removing it would leave that photo a link to
        // a record that the next write of the sidecar drops.
        if (!linked.empty() && !shared)
            setSettingNoLock(linked, nullptr);
        // If the photo linked u1 and record is u2, u1 has been erased above unless another photo
        // links it; now u2 is stored under its own uuid and the photo's link is set to the same
        // uuid, so the two match.
        setSettingNoLock(record->uuid(), record);
        photo->setSettingFor(pluginID, record->uuid());
        return;
    }
    if (!linked.empty() && !shared && mSettings.erase(linked) > 0)
        mChanged = true;
    photo->removeSettingFor(pluginID);
}

std::vector<KXNDPresetCategory*> KXNDSettingsFile::categories() const
{
    const QReadLocker lock(&mLock);
    std::vector<KXNDPresetCategory*> categories;
    for (const auto& [uuid, category] : mCategories)
        categories.push_back(category.get());
    return categories;
}

void KXNDSettingsFile::setCategory(const std::string& uuid, KXNDPresetCategory* category)
{
    const QWriteLocker lock(&mLock);
    // A null category removes the entry, as in the other maps.
    if (store(mCategories, uuid, category))
        mChanged = true;
}
