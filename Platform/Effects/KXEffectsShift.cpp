/*
 * Turns a mask into a two-valued one and finds the rectangle that its set pixels fill. Both
 * functions check their arguments, pick the sample type from the depth at run time, and walk
 * interleaved rows, reading a pixel's first plane and stepping over the rest. They share no state.
 */
#include "Platform/Effects/KXEffectsShift.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>

namespace {

// Sample is the mask's type and Out the destination's, so mixed depths share one loop. The
// comparison is strict: at threshold 0.5 an 8-bit 128 (0.502) gives full scale and 127 (0.498)
// gives 0.
template <class Sample>
int binaryMask(const __KXImage* mask, __KXImage* destination, float threshold, _KXRect rect)
{
    const int destinationPlanes = destination->planes();
    KXVisitSampleType(destination->depth(), [&]<class Out>(Out) {
        const Out full = Out(kKXSampleMax<Out>);
        for (int y = rect.y; y < rect.bottom(); ++y) {
            const Sample* in = mask->pixel<Sample>(rect.x, y);
            Out* out = destination->pixel<Out>(rect.x, y);
            for (int x = 0; x < rect.width; ++x, in += mask->planes())
                for (int p = 0; p < destinationPlanes; ++p)
                    *out++ = float(*in) / kKXSampleMax<Sample> > threshold ? full : Out(0);
        }
    });
    return kKXNoError;
}

} // namespace

int KXEffectsBinaryMask2(const __KXImage* mask, __KXImage* destination, float threshold, const _KXRect* rect)
{
    KX_REQUIRE(mask && destination, kKXErrBadParam);
    KX_REQUIRE(KXRectInRect(*rect, mask->bounds()) && KXRectInRect(*rect, destination->bounds()), kKXErrBadParam);
    KX_REQUIRE((mask->depth() == 8 || mask->depth() == 16) && (destination->depth() == 8 || destination->depth() == 16),
               kKXErrBadFormat);
    return mask->depth() == 8 ? binaryMask<uint8_t>(mask, destination, threshold, *rect)
                              : binaryMask<uint16_t>(mask, destination, threshold, *rect);
}

int KXEffectsFindMaskBounds(const __KXImage* mask, _KXRect* bounds)
{
    KX_REQUIRE(mask && bounds, kKXErrBadParam);
    KX_REQUIRE(mask->depth() == 8 || mask->depth() == 16 || mask->depth() == 32, kKXErrBadFormat);
    const _KXRect all = mask->bounds();
    // The edges start inside out, so a mask of zeros never gets right above left and yields the
    // empty rectangle. Right and bottom are exclusive: one set pixel at (5, 7) gives 5, 7, 6, 8.
    int left = all.right(), top = all.bottom(), right = all.x, bottom = all.y;
    KXVisitSampleType(mask->depth(), [&]<class Sample>(Sample) {
        for (int y = all.y; y < all.bottom(); ++y) {
            const Sample* in = mask->row<Sample>(y);
            for (int x = all.x; x < all.right(); ++x, in += mask->planes()) {
                if (*in != Sample(0)) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
            }
        }
    });
    *bounds = right > left ? KXRectMakeWithBounds(left, top, right, bottom) : _KXRect {};
    return kKXNoError;
}
