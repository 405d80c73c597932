/*
 * Publishes a reader it doesn't own: the release store and acquire load let a thread that sees the
 * pointer see it constructed.
 */
#include "Common/KXServices/NDService/IKXPhotoSettingsSummary.h"

#include <atomic>

namespace {
std::atomic<IKXPhotoSettingsSummary*> sReader {nullptr};
} // namespace

IKXPhotoSettingsSummary* IKXPhotoSettingsSummary::instance()
{
    return sReader.load(std::memory_order_acquire);
}

void IKXPhotoSettingsSummary::setInstance(IKXPhotoSettingsSummary* reader)
{
    sReader.store(reader, std::memory_order_release);
}
