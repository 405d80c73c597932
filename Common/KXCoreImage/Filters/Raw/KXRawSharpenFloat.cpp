/*
 * Runs the base's sharpen with the YCbCr-to-RGB matrix and releases its buffer to the caller.
 */
#include "Common/KXCoreImage/Filters/Raw/KXRawSharpenFloat.h"

#include "Platform/Rawlix/KXRawMath.h"

void* KXRawSharpenFloat::rect(int x, int y, int width, int height)
{
    return sharpen({x, y, width, height}, KXRawMath::kYCbCrToRGB, 0).release();
}
