#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterChiselMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsMask.h"

#include <algorithm>
#include <cmath>

const KXFilterDefinition KXCoreFilterChiselMask::kDefinition {
    .className = "KXCoreFilterChiselMask",
    .displayName = "ChiselMask",
    .name = "ChiselMask",
    .inputs = {"the mask", "the support image"},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(ChiselMask_frag),
};

KX_REGISTER_FILTER(KXCoreFilterChiselMask);

int KXCoreFilterChiselMask::arm() const
{
    // The amount comes from archives, and sizes the work of every pixel.
    const float amount = chiselAmount();
    if (!(amount > 1))
        return 1;
    // Beyond the base's longer side an arm meets only the border, which neither grows nor shaves anything.
    const _KXRectF extent = inputExtent(0);
    const float reach = std::max({1.0f, std::ceil(extent.width), std::ceil(extent.height)});
    return int(std::min(amount, reach));
}

std::string KXCoreFilterChiselMask::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("CHISEL MASK filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

std::string KXCoreFilterChiselMask::graphvizInfo() const
{
    return KXUtilsFormat("chisel: %s\namount: %f\n", isChiselOut() ? "OUT" : "IN", double(chiselAmount()));
}

_KXRectF KXCoreFilterChiselMask::roiForRect(int index, _KXRectF rect) const
{
    // The base is read an arm's length around each pixel, so a tile needs that much of it beyond its edges, or its
    // edge pixels would see the border instead of their neighbours.
    const _KXRectF needed = index == 0 ? KXRectFOutset(rect, float(arm())) : rect;
    return KXRectFIntersect(inputExtent(index), needed);
}

int KXCoreFilterChiselMask::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToBorder);
    sampler->borderColor
        = isChiselOut() ? KXGPUSamplerDesc::BorderColor::OpaqueWhite : KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterChiselMask::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uChiselOut", isChiselOut() ? 1 : 0);
    uniforms.set("uChiselAmount", arm());
    uniforms.set("uBasePixelStep", pixelStepForImageAtIndex(0));
    uniforms.set("uSupportPixelStep", pixelStepForImageAtIndex(1));
}

int KXCoreFilterChiselMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(inputPixels(0) && inputPixels(1), kKXErrNoObject);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsChisel(inputPixels(0), inputPixels(1), destination, &integerRect, arm(), isChiselOut(), nullptr));
}
