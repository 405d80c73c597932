/*
 * Renders two kinds of mask from an input image, a clipping mask driven by an under and an over
 * threshold, and a binary mask. The thresholds belong to no filter: static setters write one
 * shared set, which each clipping mask reads when it renders. The GPU path receives them as
 * uniforms through setUniforms, the CPU path as plain numbers in applyToCPUImage. Both filters
 * need input pixels on the CPU and pass the requested rectangle on in integer form.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterClippingMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsMask.h"
#include "Platform/Effects/KXEffectsTrimap.h"

#include <atomic>

namespace {

/// The first components of the thresholds, the only ones compared, kept whole for the accessors.
struct Thresholds {
    // The float divisor matters, as 3 / 255 in integers would be 0. These starting values are
    // repeated in defaultUnderThreshold and defaultOverThreshold, so a change has to be made in
    // both places.
    std::atomic<float> under[3] {3 / 255.0f, 3 / 255.0f, 3 / 255.0f};
    std::atomic<float> over[3] {254 / 255.0f, 254 / 255.0f, 254 / 255.0f};
};

Thresholds& thresholds()
{
    // Created on first use, which the language makes thread-safe, so it is ready even for a call
    // made while other statics are still being set up.
    static Thresholds shared;
    return shared;
}

_KXVec3F load(const std::atomic<float> (&values)[3])
{
    return {values[0].load(), values[1].load(), values[2].load()};
}

void store(std::atomic<float> (&values)[3], _KXVec3F value)
{
    // Each component is atomic by itself, but the three are not written as one unit.
    values[0] = value.x;
    values[1] = value.y;
    values[2] = value.z;
}

std::string describeInput(const char* title, const KXCoreFilter* filter, const KXCoreImage* input, _KXRectF e)
{
    return KXUtilsFormat("%s filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", title,
                         static_cast<const void*>(filter), static_cast<const void*>(input), e.x, e.y, e.width,
                         e.height);
}

} // namespace

const KXFilterDefinition KXCoreFilterClippingMask::kDefinition {
    .className = "KXCoreFilterClippingMask",
    .displayName = "ClippingMask",
    .name = "ClippingMask",
    .fragment = KX_KERNEL(ClippingMask_frag),
};

KX_REGISTER_FILTER(KXCoreFilterClippingMask);

_KXVec3F KXCoreFilterClippingMask::defaultUnderThreshold()
{
    return {3 / 255.0f, 3 / 255.0f, 3 / 255.0f};
}

_KXVec3F KXCoreFilterClippingMask::defaultOverThreshold()
{
    return {254 / 255.0f, 254 / 255.0f, 254 / 255.0f};
}

_KXVec3F KXCoreFilterClippingMask::underThreshold()
{
    return load(thresholds().under);
}

_KXVec3F KXCoreFilterClippingMask::overThreshold()
{
    return load(thresholds().over);
}

void KXCoreFilterClippingMask::setUnderThreshold(_KXVec3F threshold)
{
    // Applies to every clipping mask in the process from its next render on; no filter is
    // notified.
    store(thresholds().under, threshold);
}

void KXCoreFilterClippingMask::setOverThreshold(_KXVec3F threshold)
{
    store(thresholds().over, threshold);
}

std::string KXCoreFilterClippingMask::description() const
{
    return describeInput("CLIPPING MASK", this, inputImage(), inputExtent());
}

void KXCoreFilterClippingMask::setUniforms(KXFilterUniforms& uniforms) const
{
    // The uniforms carry all three components, while the CPU path passes only x: a threshold of
    // {0.1, 0.2, 0.3} reaches it as 0.1.
    uniforms.set("uUnderThreshold", underThreshold());
    uniforms.set("uOverThreshold", overThreshold());
}

int KXCoreFilterClippingMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(inputPixels(), kKXErrNoObject);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsClippingMask(inputPixels(), destination, &integerRect, underThreshold().x,
                                           overThreshold().x, progress));
}

// Names no fragment kernel, unlike the clipping mask's definition; the masking is done in
// applyToCPUImage.
const KXFilterDefinition KXCoreFilterBinaryMask::kDefinition {
    .className = "KXCoreFilterBinaryMask",
    .displayName = "BinaryMask",
    .name = "BinaryMask",
};

KX_REGISTER_FILTER(KXCoreFilterBinaryMask);

std::string KXCoreFilterBinaryMask::description() const
{
    return describeInput("BINARYMASK", this, inputImage(), inputExtent());
}

int KXCoreFilterBinaryMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    // Success without a mask would hand on an image that nothing wrote.
    KX_REQUIRE(source, kKXErrNoObject);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsBinaryMask(source, destination, &integerRect));
}
