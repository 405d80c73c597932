/*
 * Publishes one store pointer, which it doesn't own; release and acquire ordering let readers see
 * the store fully built.
 */
#include "Common/KXServices/ExploreService/Service/IKXQuickMaskStore.h"

#include <atomic>

namespace {
std::atomic<IKXQuickMaskStore*> sStore {nullptr};
} // namespace

IKXQuickMaskStore* IKXQuickMaskStore::instance()
{
    return sStore.load(std::memory_order_acquire);
}

void IKXQuickMaskStore::setInstance(IKXQuickMaskStore* store)
{
    sStore.store(store, std::memory_order_release);
}
