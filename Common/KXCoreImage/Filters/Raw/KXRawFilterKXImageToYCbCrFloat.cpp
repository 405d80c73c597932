/*
 * Centres Cb and Cr through readFloats: at scale 1, 32768 gives about 0.
 */
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"

void* KXRawFilterKXImageToYCbCrFloat::rect(int x, int y, int width, int height)
{
    return readFloats(x, y, width, height, scale / 65535, -0.5f);
}
