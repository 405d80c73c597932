/*
 * Combines two masks by their minimum or maximum, chosen by one blend mode parameter. Each path
 * starts from the neutral value of the operation, white for the minimum and transparent black for
 * the maximum: bindGPU() as the clear colour, the sampler as its border and applyToCPUImage() as
 * an argument. These must agree, or the area outside a mask changes the result.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterMinMax.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Platform/Effects/KXEffectsBlend.h"

const KXFilterDefinition KXCoreFilterMinMax::kDefinition {
    .className = "KXCoreFilterMinMax",
    .displayName = "MinMax",
    .params = {intParam(kKXMinMaxBlendMode, "BlendMode", {.initial = int(kKXBlendModeMaskMin)})},
    .inputs = {"the first mask", "the second mask"},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(MinMax_frag),
};

KX_REGISTER_FILTER(KXCoreFilterMinMax);

std::string KXCoreFilterMinMax::description() const
{
    const _KXRectF a = inputExtent(0);
    const _KXRectF b = inputExtent(1);
    return KXUtilsFormat("MINMAX filter<%p, blendMode:%s inputMask1:<%p extent:(%.2f %.2f %.2f %.2f), "
                         "inputMask2:<%p extent:(%.2f %.2f %.2f %.2f)>>",
                         this, isMinModeEnabled() ? "kKXBlendModeMin" : "kKXBlendModeMax", inputImageAtIndex(0), a.x,
                         a.y, a.width, a.height, inputImageAtIndex(1), b.x, b.y, b.width, b.height);
}

int KXCoreFilterMinMax::bindGPU(QMatrix4x4& projection, KXGPUBlend& blend)
{
    KX_TRY(KXCoreFilter::bindGPU(projection, blend));
    // Only the minimum is tested for, here and in the other methods, so any other stored mode acts
    // as the maximum.
    const bool minimum = isMinModeEnabled();
    const KXGPUBlendOp op = minimum ? KXGPUBlendOp::Min : KXGPUBlendOp::Max;
    blend.setBlendEnabled(true);
    blend.resetColorWriteMask();
    blend.setColorBlendOp(op);
    blend.setAlphaBlendOp(op);
    // Minimum and maximum blending ignore the factors; One leaves both sides unscaled in any case.
    blend.setColorBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
    blend.setAlphaBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
    // The target starts at the neutral value of the operation.
    blend.setClearColor(minimum ? _KXVec4F {1, 1, 1, 1} : _KXVec4F {0, 0, 0, 0});
    return kKXNoError;
}

int KXCoreFilterMinMax::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToBorder);
    // Outside one mask, a value of 0.4 in the other gives min(1, 0.4) = 0.4 or max(0, 0.4) = 0.4.
    // With the borders swapped, the results would be 0 and 1, and the other mask would be lost
    // there.
    sampler->borderColor = isMinModeEnabled() ? KXGPUSamplerDesc::BorderColor::OpaqueWhite
                                              : KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterMinMax::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uIsMinMode", isMinModeEnabled() ? 0 : 1);
}

int KXCoreFilterMinMax::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // A result that isn't written is a failure.
    const __KXImage* first = inputPixels(0);
    const __KXImage* second = inputPixels(1);
    // Both masks must have pixels; a single one isn't passed through.
    KX_REQUIRE(first && second, kKXErrNoObject);
    const bool minimum = isMinModeEnabled();
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The last argument is the same neutral value that the GPU path uses as clear colour and
    // border.
    return KX_LOGGED(KXEffectsMinMax(first, second, destination, &integerRect, minimum,
                                     minimum ? _KXVec4F {1, 1, 1, 1} : _KXVec4F {}));
}
