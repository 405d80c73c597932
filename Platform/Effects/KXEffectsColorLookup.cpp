#include "Platform/Effects/KXEffectsColorLookup.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"

int KXEffectsColorLookup(const __KXImage* source, __KXImage* destination, _KXRect rect, const float* entries,
                         int dimension)
{
    KX_REQUIRE(source && destination && entries && dimension > 0, kKXErrBadParam);
    KXRaw3DLut table;
    table.wrap(entries, dimension);
    const float scale = float(dimension - 1);
    return KXEffectsMapPixels(
        destination, rect, nullptr,
        [&](KXPixel pixel) {
            float point[3] = {pixel.r * scale, pixel.g * scale, pixel.b * scale};
            table.interpolate(point, 1);
            return KXPixel(point[0], point[1], point[2], pixel.a);
        },
        source);
}
