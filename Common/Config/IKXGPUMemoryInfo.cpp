/*
 * Publishes one borrowed pointer atomically: the release store makes the object's setup visible to
 * acquiring loads.
 */
#include "Common/Config/IKXGPUMemoryInfo.h"

#include <atomic>

namespace {
std::atomic<IKXGPUMemoryInfo*> sInfo {nullptr};
} // namespace

IKXGPUMemoryInfo* IKXGPUMemoryInfo::instance()
{
    return sInfo.load(std::memory_order_acquire);
}

void IKXGPUMemoryInfo::setInstance(IKXGPUMemoryInfo* info)
{
    sInfo.store(info, std::memory_order_release);
}
