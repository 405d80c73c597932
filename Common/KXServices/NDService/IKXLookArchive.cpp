/*
 * Publishes one answerer pointer across threads: the release store pairs with the acquire load;
 * null until set.
 */
#include "Common/KXServices/NDService/IKXLookArchive.h"

#include <atomic>

namespace {
std::atomic<IKXLookArchive*> sAnswerer {nullptr};
} // namespace

IKXLookArchive* IKXLookArchive::instance()
{
    return sAnswerer.load(std::memory_order_acquire);
}

void IKXLookArchive::setInstance(IKXLookArchive* answerer)
{
    sAnswerer.store(answerer, std::memory_order_release);
}
