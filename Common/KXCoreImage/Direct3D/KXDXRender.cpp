/*
 * Ties a render's completion to the context's timeline semaphore, and logs failed renders.
 */
#include "Common/KXCoreImage/Direct3D/KXDXRender.h"

#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"
#include "Platform/Core/KXErrors.h"

KXGPUSemaphoreValues KXDXRender::signalSemaphores()
{
    if (!signalCompletion())
        return {};
    KXGPUSemaphore* timeline = context()->timelineSemaphore();
    if (!timeline)
        return {};
    return {{timeline, timeline->nextValue()}};
}

int KXDXRender::renderExplicit(_KXRectF region)
{
    const int status = KXGPURenderExplicit::renderExplicit(region);
    // Cancellation is an expected outcome, so it is returned without a log entry.
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}
