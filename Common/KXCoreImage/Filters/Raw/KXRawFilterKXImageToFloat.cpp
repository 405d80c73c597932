/*
 * Has readFloats map a full-scale 65535 to 32, with no offset.
 */
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToFloat.h"

void* KXRawFilterKXImageToFloat::rect(int x, int y, int width, int height)
{
    return readFloats(x, y, width, height, 32.0f / 65535, 0);
}
