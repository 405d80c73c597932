// The photo settings cache's memory entries and textures, the scheduled removal of items, and its bus listeners.

#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"

#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXServices/ExploreService/Items/ExploreItemType.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ImageCache/IKXOpenDocumentPhotos.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"

#include <algorithm>

namespace {

// Keeps recently handled photo items in memory, builds pixel pairs with GPU textures from them,
// and deletes unwanted items from disk in two stages. Images, their JSON data and textures share
// one map entry for each item key, guarded by mMemoryLock. Removal first records settings keys for
// a photo in mRemovalSets and drops their memory entries; flushRemoval later deletes the recorded
// items from the cache. Catalog changes drive that schedule from the bus side, and resolve drives
// it from the keys a caller still uses. Shutdown has to flush while mCache is still held.
constexpr int kCatalogDeliveryIntervalMS = 100;

/// Takes the listener off the settings service, on services that let listeners go.
template <class Service, class Listener>
void removeSettingsListener(Service* service, Listener* listener)
{
    // The check is made at compile time and depends on the template parameter, so a service type
    // without removeListener still compiles and the call becomes a no-op. Outside a template the
    // same expression would be a compile error.
    if constexpr (requires { service->removeListener(listener); })
        service->removeListener(listener);
}

} // namespace

int KXPhotoSettingsCacheMgr::memoryEntryCount()
{
    const QReadLocker lock(&mMemoryLock);
    return int(mMemoryEntries.size());
}

// A miss returns false and leaves both outputs as the caller passed them, unlike the texture
// lookup below, which clears its output first.
bool KXPhotoSettingsCacheMgr::getImageMemoryCopy(const QString& itemKey, KXSharedPtrC<__KXImage>& image,
                                                 QJsonObject& optionalData)
{
    const QReadLocker lock(&mMemoryLock);
    const auto found = mMemoryEntries.find(itemKey);
    if (found == mMemoryEntries.end())
        return false;
    // The reference is taken while the lock is held, so the caller's image outlives an entry that
    // another thread erases right afterwards.
    image = KXRetainC(found->second->image());
    optionalData = found->second->optionalData();
    return true;
}

bool KXPhotoSettingsCacheMgr::getImageMemoryTextureCopy(const QString& itemKey, bool mipmap,
                                                        KXSharedPtrCpp<KXGPUTexture>& texture)
{
    texture.reset();
    const QReadLocker lock(&mMemoryLock);
    const auto found = mMemoryEntries.find(itemKey);
    // An entry without a texture of the requested mipmap kind counts as a miss, even if its image
    // is present.
    if (found == mMemoryEntries.end() || !found->second->texture(mipmap))
        return false;
    texture = KXRetain(found->second->texture(mipmap));
    return true;
}

void KXPhotoSettingsCacheMgr::putImageMemory(const QString& photoID, const QString& itemKey, __KXImage* image,
                                             const QJsonObject& optionalData)
{
    const QWriteLocker lock(&mMemoryLock);
    const auto found = mMemoryEntries.find(itemKey);
    // A known key is updated in place. The map doesn't grow, so no other entry has to make room.
    if (found != mMemoryEntries.end()) {
        found->second->setImage(image);
        found->second->setPhotoID(photoID);
        found->second->setOptionalData(optionalData);
        found->second->touch();
        return;
    }
    // Room is made before the new entry is in the map, so the entry being stored can't be the one
    // that goes.
    purgeMemory();
    KXSharedPtrCpp<KXPhotoSettingsCacheEntry> entry = KXMakeShared<KXPhotoSettingsCacheEntry>();
    entry->setImage(image);
    entry->setPhotoID(photoID);
    entry->setOptionalData(optionalData);
    entry->touch();
    // Must equal the map key, because purgeMemory erases by the key that the entry itself reports.
    entry->setKey(itemKey);
    mMemoryEntries.emplace(itemKey, std::move(entry));
}

// The caller must already hold mMemoryLock for writing; this method takes no lock itself, and the
// raw pointers it collects stay valid only under that lock.
void KXPhotoSettingsCacheMgr::purgeMemory()
{
    // With nine entries nothing goes and the caller's insert makes ten; with ten, one is erased
    // and the insert brings the count back to ten.
    if (int(mMemoryEntries.size()) < kMaxMemoryEntries)
        return;
    // The most recently used entry makes room: the one just stored is the least likely to be asked for again by
    // the editor, which walks a photo's items once and then comes back to the older ones.
    std::vector<const KXPhotoSettingsCacheEntry*> order;
    for (const auto& [key, entry] : mMemoryEntries)
        order.push_back(entry.get());
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->lastUsed() > b->lastUsed(); });
    mMemoryEntries.erase(order.front()->key());
}

void KXPhotoSettingsCacheMgr::putImageMemoryTexture(const QString& itemKey, KXGPUTexture* texture, bool mipmap)
{
    const QWriteLocker lock(&mMemoryLock);
    const auto found = mMemoryEntries.find(itemKey);
    // The entry may have been removed while the texture was being created. The texture is then
    // just not kept, and the caller goes on using its own reference.
    if (found == mMemoryEntries.end())
        return;
    found->second->setTexture(texture, mipmap);
    found->second->touch();
}

void KXPhotoSettingsCacheMgr::purgeMemoryTexturesForPhotoIDs(const std::set<QString>& photoIDs)
{
    if (photoIDs.empty())
        return;
    const QWriteLocker lock(&mMemoryLock);
    // Only textures are released. The entries and their images stay, so a later pixel pair can
    // make its texture again from the image in memory.
    for (auto& [key, entry] : mMemoryEntries) {
        if (photoIDs.count(entry->photoID()))
            entry->releaseTexture();
    }
}

void KXPhotoSettingsCacheMgr::purgeMemoryTexturesForPhotoID(const QString& photoID)
{
    if (!photoID.isEmpty())
        purgeMemoryTexturesForPhotoIDs({photoID});
}

void KXPhotoSettingsCacheMgr::purgeMemoryTexturesForDocCtrlr(KXCoreStackDocCtrlr* controller)
{
    IKXOpenDocumentPhotos* photos = IKXOpenDocumentPhotos::instance();
    if (!controller || !photos)
        return;
    purgeMemoryTexturesForPhotoIDs(photos->photoIDs(controller));
}

void KXPhotoSettingsCacheMgr::removeImageMemory(const std::vector<QString>& itemKeys)
{
    // Held across the whole walk, because the callback erases from mMemoryEntries. Taking it
    // before the inner mutex of mItemLocks also follows the class's lock order.
    const QWriteLocker lock(&mMemoryLock);
    mItemLocks.forEachUnlocked(itemKeys, [this](const QString& key) { mMemoryEntries.erase(key); });
}

// The output is assigned only at the very end, so a failure on the way leaves it null rather than
// half built. In modes other than texture the pair gets just the CPU pixels and its flags.
int KXPhotoSettingsCacheMgr::createPixelPairForPixels(const QString& itemKey, __KXImage* image,
                                                      KXPhotoSettingsCacheTextureMode mode, bool mipmap,
                                                      bool useMemoryTexture, KXSharedPtrCpp<KXCorePixelPair>& pair)
{
    pair.reset();
    KX_REQUIRE(image, kKXErrBadParam);
    KXSharedPtrCpp<KXCorePixelPair> created = KXMakeShared<KXCorePixelPair>();
    created->setCPUPixels(image);
    created->setUseTextures(mode == kKXPhotoSettingsCacheTextureModeTexture);
    created->setMipmap(mipmap);
    if (mode == kKXPhotoSettingsCacheTextureModeTexture) {
        KXSharedPtrCpp<KXGPUTexture> texture;
        // With useMemoryTexture false the memory entry is neither read nor written. The lookup and
        // the later store each take mMemoryLock on their own, so it isn't held during texture
        // creation and other items aren't blocked by it.
        if (!useMemoryTexture || !getImageMemoryTextureCopy(itemKey, mipmap, texture)) {
            KX_TRY(KXCorePixelCreator::sharedInstance()->createTextureSync(image, mipmap, texture));
            if (useMemoryTexture)
                putImageMemoryTexture(itemKey, texture, mipmap);
        }
        created->setTexture(texture);
    }
    pair = std::move(created);
    return kKXNoError;
}

int KXPhotoSettingsCacheMgr::getPixelPairCopyImpl(const QString& photoID, const QString& settingsKey,
                                                  KXPhotoSettingsCacheTextureMode mode, bool mipmap,
                                                  KXSharedPtrCpp<KXCorePixelPair>& pair, int threadCount)
{
    pair.reset();
    KXSharedPtrC<__KXImage> image;
    QJsonObject optionalData;
    KX_TRY(getImageCopyImpl(photoID, settingsKey, image, optionalData, threadCount));
    // A successful read can still leave the image null when the item isn't cached; here that
    // becomes an error status, since a pair can't be built without pixels.
    if (!image)
        return kKXErrNotFound;
    return KX_LOGGED(createPixelPairForPixels(makeKey(photoID, settingsKey), image, mode, mipmap, true, pair));
}

// Removal

std::set<QString>* KXPhotoSettingsCacheMgr::findEntrySet(const QString& photoID)
{
    // The caller must hold mRemovalMutex, and may use the returned pointer only until the photo's
    // entry is erased from mRemovalSets.
    const auto found = mRemovalSets.find(photoID);
    return found == mRemovalSets.end() ? nullptr : found->second.get();
}

// Nothing is deleted from disk here. The memory entries go at once, while the stored items wait
// for flushRemoval and can still be kept by unscheduleRemove. Scheduling a key twice has no
// further effect, as the keys form a set.
int KXPhotoSettingsCacheMgr::scheduleRemove(const QString& photoID, const std::vector<QString>& settingsKeys)
{
    const QMutexLocker lock(&mRemovalMutex);
    std::set<QString>* keys = findEntrySet(photoID);
    if (!keys) {
        auto created = std::make_unique<std::set<QString>>();
        keys = created.get();
        mRemovalSets.emplace(photoID, std::move(created));
    }
    keys->insert(settingsKeys.begin(), settingsKeys.end());
    std::vector<QString> itemKeys;
    for (const QString& key : settingsKeys)
        itemKeys.push_back(makeKey(photoID, key));
    removeImageMemory(itemKeys);
    return kKXNoError;
}

int KXPhotoSettingsCacheMgr::unscheduleRemove(const QString& photoID, const std::vector<QString>& settingsKeys)
{
    const QMutexLocker lock(&mRemovalMutex);
    std::set<QString>* keys = findEntrySet(photoID);
    if (!keys)
        return kKXNoError;
    for (const QString& key : settingsKeys)
        keys->erase(key);
    // Photos with no keys left are dropped, including one for which scheduleRemove was given an
    // empty list.
    if (keys->empty())
        mRemovalSets.erase(photoID);
    return kKXNoError;
}

void KXPhotoSettingsCacheMgr::scheduleRemoveGlobal(const QString& photoID)
{
    std::set<QString> stored;
    // The keys come from the cache's own records for the photo. Without a cache, or when the query
    // fails, the schedule stays as it was.
    if (!mCache || mCache->userRefs(photoID, stored) != kKXNoError)
        return;
    scheduleRemove(photoID, {stored.begin(), stored.end()});
}

void KXPhotoSettingsCacheMgr::unscheduleRemoveGlobal(const QString& photoID)
{
    std::set<QString> stored;
    if (!mCache || mCache->userRefs(photoID, stored) != kKXNoError)
        return;
    unscheduleRemove(photoID, {stored.begin(), stored.end()});
}

int KXPhotoSettingsCacheMgr::resolve(const QString& photoID, const std::set<QString>& keysInUse)
{
    // Held over both steps so that a flush can't run between scheduling and unscheduling. The
    // mutex is recursive because the two methods called below lock it again.
    const QMutexLocker lock(&mRemovalMutex);
    KX_REQUIRE(mCache, kKXErrNotReady);
    std::set<QString> stored;
    KX_TRY(mCache->userRefs(photoID, stored));
    std::vector<QString> unused;
    // Both inputs are sorted sets with the same ordering, as set_difference requires. With a, b
    // and c stored and b and d in use, a and c are scheduled and b is unscheduled; d was never
    // scheduled, so erasing it does nothing.
    std::set_difference(stored.begin(), stored.end(), keysInUse.begin(), keysInUse.end(), std::back_inserter(unused));
    scheduleRemove(photoID, unused);
    unscheduleRemove(photoID, {keysInUse.begin(), keysInUse.end()});
    return kKXNoError;
}

int KXPhotoSettingsCacheMgr::flushRemoval()
{
    // Held during the deletions too, so an unscheduleRemove that arrives meanwhile waits and finds
    // the schedule already empty.
    const QMutexLocker lock(&mRemovalMutex);
    int status = kKXNoError;
    for (const auto& [photoID, keys] : mRemovalSets) {
        for (const QString& key : *keys) {
            if (sLog)
                KXQtStringUtils::KXLogQString(
                    QString("KXPhotoSettingsCacheMgr: Removing PS Cache Item: %1 - %2").arg(photoID, key));
            status = mCache ? mCache->remove(photoID, 0, key) : kKXNoError;
        }
    }
    mRemovalSets.clear();
    return status;
}

// Listeners

int KXPhotoSettingsCacheMgr::registerListeners()
{
    const KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef();
    KX_REQUIRE(settings, kKXErrBadData);
    // The class has two listener bases, and the cast picks the subobject that belongs to this bus.
    // Shutdown uses the same casts, so it passes the same pointers.
    settings->addListener(static_cast<SettingsListener*>(this));
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(catalog, kKXErrBadData);
    catalog->addListener(static_cast<CatalogListener*>(this), kCatalogDeliveryIntervalMS);
    mListening = true;
    return kKXNoError;
}

void KXPhotoSettingsCacheMgr::message(const std::vector<KXNDServiceMsg>& messages)
{
    for (const KXNDServiceMsg& message : messages) {
        KXNDServiceMsg copy = message;
        // Calling an empty std::function would throw, so messages are ignored until a callback is
        // set.
        if (mMessageCallback)
            mMessageCallback(this, copy);
    }
}

void KXPhotoSettingsCacheMgr::message(const std::vector<_KXExploreServiceChange>& changes)
{
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog)
        return;
    // Changes are applied in the order given: a photo removed and then added again in one batch
    // ends up unscheduled, and its files stay.
    for (const _KXExploreServiceChange& change : changes) {
        if (change.itemType != kExploreItemTypePhoto)
            continue;
        if (change.message == kExploreChangeAdd)
            unscheduleRemoveGlobal(change.guid);
        else if (change.message == kExploreChangeRemove)
            scheduleRemoveGlobal(change.guid);
    }
}

void KXPhotoSettingsCacheMgr::setCB(MessageCallback callback)
{
    mMessageCallback = std::move(callback);
}

int KXPhotoSettingsCacheMgr::shutdown()
{
    if (const KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef())
        removeSettingsListener(settings.get(), static_cast<SettingsListener*>(this));
    // The catalog listener goes before the flush, because its changes add to and take from the
    // removal schedule.
    if (const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef())
        catalog->removeListener(static_cast<CatalogListener*>(this), true);
    mListening = false;
    // Has to come before mCache is reset: without a cache, flushRemoval clears the schedule and
    // deletes nothing.
    flushRemoval();
    mCache2026.reset();
    mCache.reset();
    return kKXNoError;
}

void KXPhotoSettingsCacheMgr::dumpImages()
{
    const QWriteLocker lock(&mMemoryLock);
    for (const auto& [key, entry] : mMemoryEntries)
        KXLogUTF8("KXPhotoSettingsCacheMgr image: %p", static_cast<const void*>(entry->image()));
}
