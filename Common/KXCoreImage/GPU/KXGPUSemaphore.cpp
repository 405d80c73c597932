/*
 * Implements the untimed wait, the completion point that owns its semaphore, and the merging of
 * waits per semaphore.
 */
#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"

#include "Platform/Core/KXErrors.h"

#include <algorithm>

int KXGPUSemaphore::wait(uint64_t value)
{
    return KX_LOGGED(waitForValue(value, kNoTimeout));
}

// A semaphore that no shared pointer owns is merely pointed to.
KXGPUCompletion::KXGPUCompletion(KXGPUSemaphore* semaphore, uint64_t value)
    : mSemaphore(semaphore ? semaphore->weak_from_this().lock() : nullptr, semaphore)
    , mValue(value)
{
}

void KXGPUMergeWait(KXGPUSemaphoreValues& waits, KXGPUSemaphore* semaphore, uint64_t value)
{
    // A semaphore new to the map starts at 0, so waits for 5 and then 3 leave 5.
    uint64_t& awaited = waits[semaphore];
    awaited = std::max(awaited, value);
}
