/*
 * Takes a reference to new resize pixels, counts each change and reports their bounds.
 */
#include "Common/KXCoreML/Features/KXCoreMLResizeSource.h"

void KXCoreMLResizeSource::setPixels(__KXImage* pixels)
{
    mPixels = KXRetainC(pixels);
    ++mPixelsID;
}

_KXRect KXCoreMLResizeSource::sourceBounds() const
{
    return mPixels ? KXImageGetBounds(mPixels.get()) : _KXRect {0, 0, 0, 0};
}
