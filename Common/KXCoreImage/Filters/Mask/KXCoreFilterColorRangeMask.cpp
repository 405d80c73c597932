/*
 * Limits a mask to the colours near an anchor, on the GPU through setUniforms or on the CPU
 * through applyToCPUImage. Both paths take their window from toleranceMinMax, so they weigh the
 * same range of distances. outputImage answers a tolerance at or beyond either end of 0 to 1
 * without running the kernel, and leaves what lies between to the base class.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterColorRangeMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Effects/KXEffectsMask.h"

#include <cmath>

namespace {

constexpr _KXVec3F kSkin {221 / 255.0f, 169 / 255.0f, 143 / 255.0f};

} // namespace

const KXFilterDefinition KXCoreFilterColorRangeMask::kDefinition {
    .className = "KXCoreFilterColorRangeMask",
    .displayName = "ColorRangeMask",
    .name = "ColorRangeMask",
    .title = "COLOR RANGE MASK",
    .params =
        {
            floatParam(kKXColorRangeMaskTolerance, "Color Range", {.initial = 0.4f, .identity = 0.4f, .min = 0, .max = 1}),
            typedParam<_KXVec3F>(kKXColorRangeMaskAnchorColor, "Anchor Color", "KXVec3F",
                                 {.initial = kSkin, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}}),
        },
    .inputs = {"the image whose colours are compared", "the mask"},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(ColorRangeMask_frag),
};

KX_REGISTER_FILTER(KXCoreFilterColorRangeMask);

std::pair<float, float> KXCoreFilterColorRangeMask::toleranceMinMax(float tolerance)
{
    // NaN fails both comparisons in outputImage and so gets this far; it is replaced by the
    // parameter's initial value.
    const float t = std::isnan(tolerance) ? 0.4f : tolerance;
    // The half width shrinks to the distance from the nearer end, which keeps the window inside 0
    // to 1: 0.4 gives 0.3 to 0.5, and 0.95 gives 0.9 to 1.
    const float w = std::min(0.1f, std::min(1 - t, t));
    return {t - w, t + w};
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterColorRangeMask::outputImage()
{
    // At 1 both edges of the window would be 1, and smoothstep is undefined for equal edges, so
    // the mask is handed back as it is.
    if (tolerance() >= 1)
        return inputImageAtIndexShared(1);
    if (tolerance() <= 0) {
        // An image of plain zero stands for the empty mask; it still covers the colour image's
        // extent, so later stages have a rectangle to work on.
        KXCoreFilterSpotColor nothing;
        nothing.setSingleChannelColor(0);
        nothing.setExtent(inputExtent(0));
        return nothing.outputImage();
    }
    return KXCoreFilter::outputImage();
}

std::string KXCoreFilterColorRangeMask::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("CLIPPING MASK filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

KXCoreImageDesc KXCoreFilterColorRangeMask::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToOneChannel16();
    return desc;
}

void KXCoreFilterColorRangeMask::setUniforms(KXFilterUniforms& uniforms) const
{
    const auto [low, high] = toleranceMinMax(tolerance());
    // The kernel gets the anchor already converted, while the CPU path passes the colour as it was
    // set.
    const glm::vec3 anchor = KXEffectsColorRangeAnchor(anchorColor());
    uniforms.set("uYCbCr", _KXVec3F {anchor.x, anchor.y, anchor.z});
    uniforms.set("uNorm", _KXVec3F {1, 2, 2});
    uniforms.set("uToleranceMin", low);
    uniforms.set("uToleranceMax", high);
}

int KXCoreFilterColorRangeMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without either input there is nothing to weigh; saying so keeps a caller from taking an unwritten image.
    KX_REQUIRE(inputPixels(0) && inputPixels(1), kKXErrNoObject);
    const auto [low, high] = toleranceMinMax(tolerance());
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsColorRangeMask(inputPixels(0), inputPixels(1), destination, &integerRect, anchorColor(),
                                             low, high, nullptr));
}
