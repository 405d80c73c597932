/*
 * Keeps the one services pointer in an atomic; release and acquire let a thread that sees the
 * pointer also see the object finished.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/IKXLensMgrServices.h"

#include <atomic>

namespace {
std::atomic<IKXLensMgrServices*> sServices {nullptr};
} // namespace

IKXLensMgrServices* IKXLensMgrServices::instance()
{
    return sServices.load(std::memory_order_acquire);
}

void IKXLensMgrServices::setInstance(IKXLensMgrServices* services)
{
    sServices.store(services, std::memory_order_release);
}
