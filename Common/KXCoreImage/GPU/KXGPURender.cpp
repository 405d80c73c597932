/*
 * Sets the rectangle of the target that a render draws into.
 */
#include "Common/KXCoreImage/GPU/KXGPURender.h"

void KXGPURender::setViewportR(_KXRectF viewport)
{
    // A viewport of 0 by 5 becomes 1 by 5.
    mViewport = {viewport.x, viewport.y, std::max(viewport.width, 1.f), std::max(viewport.height, 1.f)};
}

void KXGPURender::setViewportSize(_KXSizeF size)
{
    mViewport = {0, 0, size.width, size.height};
}
