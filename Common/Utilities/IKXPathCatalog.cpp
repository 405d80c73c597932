/*
 * Publishes one process-wide catalog pointer, stored with release and loaded with acquire order;
 * nothing here deletes it.
 */
#include "Common/Utilities/IKXPathCatalog.h"

#include <atomic>

namespace {
std::atomic<IKXPathCatalog*> sCatalog {nullptr};
} // namespace

IKXPathCatalog* IKXPathCatalog::instance()
{
    return sCatalog.load(std::memory_order_acquire);
}

void IKXPathCatalog::setInstance(IKXPathCatalog* catalog)
{
    sCatalog.store(catalog, std::memory_order_release);
}
