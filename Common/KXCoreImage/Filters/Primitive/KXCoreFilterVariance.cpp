#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterVariance.h"

#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"

namespace {

template <class Sample>
int squaredDifferences(const __KXImage& source, const __KXImage& mean, __KXImage& destination, _KXRect rect, float gain,
                       __KXProgress* progress)
{
    constexpr float kMax = kKXSampleMax<Sample>;
    const int alpha = source.hasAlpha() ? source.planes() - 1 : -1;
    const int planes = std::min(source.planes(), destination.planes());
    for (int y = rect.y; y < rect.bottom(); ++y) {
        if (progress && KXProgressGetCancel(progress))
            return kKXErrCancelled;
        const Sample* s = source.pixel<Sample>(rect.x, y);
        const Sample* m = mean.pixel<Sample>(rect.x, y);
        Sample* d = destination.pixel<Sample>(rect.x, y);
        for (int x = 0; x < rect.width; ++x) {
            for (int c = 0; c < planes; ++c) {
                if (c == alpha) {
                    d[c] = Sample(kMax);
                    continue;
                }
                const float difference = (float(s[c]) - float(m[std::min(c, mean.planes() - 1)])) / kMax;
                d[c] = Sample(std::min(kMax * gain * difference * difference, kMax));
            }
            s += source.planes();
            m += mean.planes();
            d += destination.planes();
        }
    }
    return kKXNoError;
}

} // namespace

const KXFilterDefinition KXCoreFilterVariance::kDefinition {
    .className = "KXCoreFilterVariance",
    .displayName = "FocusFusion",
    .name = "Variance",
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(Variance_frag),
};

void KXCoreFilterVariance::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterVariance* source = copyBase(from))
        mGain = source->mGain;
}

std::string KXCoreFilterVariance::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("VARIANCE filter<%p inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         inputImage(), e.x, e.y, e.width, e.height);
}

int KXCoreFilterVariance::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(destination, kKXErrUnexpected);
    const __KXImage* source = inputPixels(0);
    const __KXImage* mean = inputPixels(1);
    KX_REQUIRE(source && mean, kKXErrUnexpected);
    KX_REQUIRE(source->depth() == mean->depth() && source->depth() == destination->depth(), kKXErrBadFormat);

    // Only where all three images have pixels.
    _KXRect pixels = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    pixels = KXRectIntersect(KXRectIntersect(pixels, source->bounds()), mean->bounds());
    if (KXRectEmpty(pixels))
        return kKXNoError;
    int status = kKXNoError;
    switch (KXImageGetPlaneBytes(source)) {
    case 1: status = squaredDifferences<uint8_t>(*source, *mean, *destination, pixels, mGain, progress); break;
    case 2: status = squaredDifferences<uint16_t>(*source, *mean, *destination, pixels, mGain, progress); break;
    case 4: status = squaredDifferences<float>(*source, *mean, *destination, pixels, mGain, progress); break;
    default: return KX_LOGGED(kKXErrBadFormat);
    }
    return KX_LOGGED(status);
}
