/*
 * Holds the process-wide answerer; the release store pairs with the acquire load, so a thread that
 * sees the pointer also sees the finished object.
 */
#include "Common/Shortcuts/IKXShortcutStyleRecords.h"

#include <atomic>

namespace {
std::atomic<IKXShortcutStyleRecords*> sRecords {nullptr};
} // namespace

IKXShortcutStyleRecords* IKXShortcutStyleRecords::instance()
{
    return sRecords.load(std::memory_order_acquire);
}

void IKXShortcutStyleRecords::setInstance(IKXShortcutStyleRecords* records)
{
    sRecords.store(records, std::memory_order_release);
}
