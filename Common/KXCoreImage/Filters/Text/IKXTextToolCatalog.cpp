/*
 * Keeps the one catalog pointer in an atomic, with release paired to acquire, so a reader sees the
 * object fully built.
 */
#include "Common/KXCoreImage/Filters/Text/IKXTextToolCatalog.h"

#include <atomic>

namespace {
std::atomic<IKXTextToolCatalog*> sCatalog {nullptr};
} // namespace

IKXTextToolCatalog* IKXTextToolCatalog::instance()
{
    return sCatalog.load(std::memory_order_acquire);
}

void IKXTextToolCatalog::setInstance(IKXTextToolCatalog* catalog)
{
    sCatalog.store(catalog, std::memory_order_release);
}
