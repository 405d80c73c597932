/*
 * Numbers jobs from 1 with an atomic counter, whatever the thread.
 */
#include "Common/KXCoreImage/Engine/KXCoreRenderJob.h"

#include <atomic>

namespace {

std::atomic<int> sLastJobID;

} // namespace

KXCoreRenderJob::KXCoreRenderJob()
    : mJobID(++sLastJobID)
{
}
