/*
 * Picks what a render signals when it completes: nothing, a binary semaphore or the next timeline
 * value.
 */
#include "Common/KXCoreImage/Vulkan/KXVKRender.h"

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"

KXGPUSemaphoreValues KXVKRender::signalSemaphores()
{
    if (!signalCompletion())
        return {};
    // Presentation can wait only on binary semaphores; they carry no counter, hence the 0.
    if (toScreen())
        return {{context()->nextBinarySemaphore(), 0}};
    KXGPUSemaphore* timeline = context()->timelineSemaphore();
    return {{timeline, timeline->nextValue()}};
}
