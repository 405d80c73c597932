/*
 * Publishes the cache pointer with a release store and an acquire load, so a reader sees what was
 * written before it.
 */
#include "Common/KXCoreML/Features/IKXPhotoSettingsCache.h"

#include <atomic>

namespace {
std::atomic<IKXPhotoSettingsCache*> sCache {nullptr};
} // namespace

IKXPhotoSettingsCache* IKXPhotoSettingsCache::instance()
{
    return sCache.load(std::memory_order_acquire);
}

void IKXPhotoSettingsCache::setInstance(IKXPhotoSettingsCache* cache)
{
    sCache.store(cache, std::memory_order_release);
}
