/*
 * Keeps decoded images in one vector that is searched by path, and counts their pixel bytes in a
 * running total. Hits and stores both advance one counter, whose values rank the entries by age. A
 * store adjusts the total and, once it passes the limit, evicts from the oldest end. Methods that
 * touch the entries hold the one mutex for their whole length.
 */
#include "Common/Components/KXAssetCache.h"

#include <algorithm>
#include <atomic>

KXAssetCache* KXAssetCache::sharedInstance()
{
    static std::atomic<KXAssetCache*> instance {nullptr};
    static std::mutex creation;
    KXAssetCache* cache = instance.load(std::memory_order_acquire);
    if (!cache) {
        const std::scoped_lock lock(creation);
        // Looked up again because another thread may have built the cache while this one waited;
        // the mutex already orders this load, so relaxed is enough.
        cache = instance.load(std::memory_order_relaxed);
        if (!cache) {
            // The process keeps this one reference until it ends.
            cache = new KXAssetCache;
            instance.store(cache, std::memory_order_release);
        }
    }
    return cache;
}

KXAssetCache::~KXAssetCache()
{
    clear();
}

bool KXAssetCache::getAssetCopy(int, const KXQtPath& path, __KXImage*& image, __KXColorProfile*& profile)
{
    const std::scoped_lock lock(mMutex);
    const auto found = std::ranges::find(mEntries, path, &Entry::path);
    if (found == mEntries.end())
        return false;
    // Retained while the lock is held, so that an eviction on another thread can't free the image
    // between the search and the retain.
    image = KXImageRetain(found->image.get());
    if (found->profile)
        profile = KXColorProfileRetain(found->profile.get());
    found->lastUse = ++mUseClock;
    return true;
}

void KXAssetCache::setAsset(int kind, const KXQtPath& path, __KXImage* image, __KXColorProfile* profile)
{
    const std::scoped_lock lock(mMutex);
    auto found = std::ranges::find(mEntries, path, &Entry::path);
    if (found != mEntries.end()) {
        // The old image's bytes leave the total while the entry still holds it; after the
        // assignment below its size could no longer be asked for.
        mTotal -= byteSize(found->image.get());
    } else {
        mEntries.push_back({.kind = kind, .path = path});
        found = std::prev(mEntries.end());
    }
    mTotal += byteSize(image);
    found->image = KXRetainC(image);
    found->profile = KXRetainC(profile);
    found->lastUse = ++mUseClock;
    if (mTotal > 0 && static_cast<uint64_t>(mTotal) > mLimit)
        freeSpace();
}

bool KXAssetCache::removeAsset(const KXQtPath& path)
{
    const std::scoped_lock lock(mMutex);
    const auto found = std::ranges::find(mEntries, path, &Entry::path);
    if (found == mEntries.end())
        return false;
    mTotal -= byteSize(found->image.get());
    mEntries.erase(found);
    return true;
}

void KXAssetCache::clear()
{
    const std::scoped_lock lock(mMutex);
    mEntries.clear();
    mTotal = 0;
}

void KXAssetCache::setCacheLimit(uint64_t limit)
{
    const std::scoped_lock lock(mMutex);
    mLimit = limit;
}

int64_t KXAssetCache::byteSize(const __KXImage* image)
{
    // The height is widened first: 20,000 rows of 160,000 bytes make 3,200,000,000, which a signed
    // 32-bit product can't hold.
    return int64_t {KXImageGetHeight(image)} * KXImageGetRowBytes(image);
}

void KXAssetCache::freeSpace()
{
    // The least recently used first; the list keeps this order afterwards.
    std::ranges::sort(mEntries, {}, &Entry::lastUse);
    size_t evicted = 0;
    // With a limit of 100 and entries of 50, 40 and 30 bytes, oldest first, dropping the 50 brings
    // 120 down to 70 and the loop stops.
    while (evicted < mEntries.size() && mTotal > 0 && static_cast<uint64_t>(mTotal) > mLimit) {
        mTotal -= byteSize(mEntries[evicted].image.get());
        ++evicted;
    }
    mEntries.erase(mEntries.begin(), mEntries.begin() + static_cast<std::ptrdiff_t>(evicted));
}
