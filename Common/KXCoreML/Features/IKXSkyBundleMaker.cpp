/*
 * Publishes the maker through an atomic raw pointer, null until `setInstance`; nothing here
 * deletes the maker.
 */
#include "Common/KXCoreML/Features/IKXSkyBundleMaker.h"

#include <atomic>

namespace {
std::atomic<IKXSkyBundleMaker*> sMaker {nullptr};
} // namespace

IKXSkyBundleMaker* IKXSkyBundleMaker::instance()
{
    return sMaker.load(std::memory_order_acquire);
}

void IKXSkyBundleMaker::setInstance(IKXSkyBundleMaker* maker)
{
    sMaker.store(maker, std::memory_order_release);
}
