/*
 * Combines two masks by minimum, maximum or sum, each mask with its own opacity. blendModeName()
 * decides which modes count as known, and the GPU setup, the sampler setup and the CPU path refuse
 * the others. On the GPU one kernel reads both masks, setUniforms() tells it how to combine them,
 * and the blend state is chosen so that the target keeps the kernel's value. The output covers
 * both masks, so the sampler's border colour stands in for a mask where it has no pixels.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsMask.h"

const KXFilterDefinition KXCoreFilterBlendMasks::kDefinition {
    .className = "KXCoreFilterBlendMasks",
    .displayName = "BlendMasks",
    .title = "BLEND MASKS",
    .params =
        {
            intParam(kKXBlendMasksBlendMode, "BlendMode", {.initial = int(kKXBlendModeMaskMin)}),
            floatParam(kKXBlendMasksMask1Opacity, "Mask1 Opacity", {.initial = 1, .min = 0, .max = 1}),
            floatParam(kKXBlendMasksMask2Opacity, "Mask2 Opacity", {.initial = 1, .min = 0, .max = 1}),
        },
    .inputs = {"the first mask", "the second mask"},
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(BlendMasks_frag),
};

KX_REGISTER_FILTER(KXCoreFilterBlendMasks);

namespace {

// Doubles as the list of supported modes, since knowsBlendMode() tests for null. A mode added here
// is accepted at once by bindGPU(), the sampler setup and the CPU path, so their choices and those
// in setUniforms() have to cover it too.
const char* blendModeName(KXBlendMode mode)
{
    switch (mode) {
    case kKXBlendModeMaskMin: return "kKXBlendModeMin";
    case kKXBlendModeMaskMax: return "kKXBlendModeMax";
    case kKXBlendModeAdd: return "kKXBlendModeAdd";
    default: return nullptr;
    }
}

} // namespace

KXCoreFilterBlendMasks::KXCoreFilterBlendMasks()
{
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToBorder);
}

bool KXCoreFilterBlendMasks::knowsBlendMode() const
{
    return blendModeName(blendMode()) != nullptr;
}

_KXRectF KXCoreFilterBlendMasks::extent() const
{
    const _KXRectF first = inputExtent(0);
    const _KXRectF second = inputExtent(1);
    // An empty mask is left out, so that its origin cannot stretch the union. When both are empty,
    // the second one's rectangle is returned.
    if (KXRectFEmpty(first))
        return second;
    if (KXRectFEmpty(second))
        return first;
    // Masks covering 0..100 and 50..150 on both axes give 0..150.
    return KXRectFSupersect(first, second);
}

std::string KXCoreFilterBlendMasks::description() const
{
    const char* name = blendModeName(blendMode());
    // An unknown mode is printed as the stored number, which keeps a bad setting recognisable in a
    // log.
    const std::string mode = name ? name : KXUtilsFormat("unknown (=%d)", paramInt(kKXBlendMasksBlendMode));
    const auto mask = [&](int index, float opacity) {
        const _KXRectF e = inputExtent(index);
        return KXUtilsFormat("<%p, opacity:%.2f extent:(%.2f %.2f %.2f %.2f)",
                             static_cast<void*>(inputImageAtIndex(index)), opacity, e.x, e.y, e.width, e.height);
    };
    return KXUtilsFormat("BLEND MASKS filter<%p, blendMode:%s inputMask1:%s, inputMask2:%s>>", this, mode.c_str(),
                         mask(0, mask1Opacity()).c_str(), mask(1, mask2Opacity()).c_str());
}

int KXCoreFilterBlendMasks::bindGPU(QMatrix4x4& projection, KXGPUBlend& blend)
{
    // Checked before the base touches the blend state; past this line the mode is minimum, maximum
    // or add.
    KX_REQUIRE(knowsBlendMode(), kKXErrUnexpected);
    // The base goes first, so that the settings below have the last word over whatever it puts
    // into `blend`.
    KX_TRY(KXCoreFilter::bindGPU(projection, blend));
    blend.setBlendEnabled(true);
    blend.resetColorWriteMask();
    switch (blendMode()) {
    case kKXBlendModeMaskMin:
    case kKXBlendModeMaskMax: {
        // The target starts at the operation's neutral value, so the kernel's value is what it keeps.
        const bool min = blendMode() == kKXBlendModeMaskMin;
        const KXGPUBlendOp op = min ? KXGPUBlendOp::Min : KXGPUBlendOp::Max;
        blend.setColorBlendOp(op);
        blend.setAlphaBlendOp(op);
        // Minimum and maximum blending ignore the factors in the common graphics APIs.
        blend.setColorBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
        blend.setAlphaBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
        // A kernel value of 0.3 stays 0.3 in the colour channels either way: min(0.3, 1) and
        // max(0.3, 0).
        blend.setClearColor(min ? 1.0f : 0.0f, min ? 1.0f : 0.0f, min ? 1.0f : 0.0f, 1.0f);
        break;
    }
    default:
        // Add is the one mode that gets here. One and Zero replace the target's content with the
        // kernel's value, so the sum of the two masks has to come from the kernel and not from
        // this blending.
        blend.setColorBlendOp(KXGPUBlendOp::Add);
        blend.setAlphaBlendOp(KXGPUBlendOp::Add);
        blend.setColorBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::Zero);
        blend.setAlphaBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::Zero);
        break;
    }
    return kKXNoError;
}

int KXCoreFilterBlendMasks::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    KX_REQUIRE(knowsBlendMode(), kKXErrUnexpected);
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToBorder);
    // Outside its own extent a mask has to read as the value that does not change the other: white
    // for the minimum, as min(1, v) = v, and black for maximum and add, as max(0, v) = 0 + v = v.
    // With black for the minimum, the result would drop to 0 wherever just one mask reaches.
    sampler->borderColor = blendMode() == kKXBlendModeMaskMin ? KXGPUSamplerDesc::BorderColor::OpaqueWhite
                                                              : KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterBlendMasks::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uBlendAdd", blendMode() == kKXBlendModeAdd);
    // Add sends 1 here just as the maximum does; uBlendAdd is what tells the two apart.
    uniforms.set("uBlendMode", blendMode() == kKXBlendModeMaskMin ? 0 : 1);
    uniforms.set("uMask1Opacity", mask1Opacity());
    uniforms.set("uMask2Opacity", mask2Opacity());
}

int KXCoreFilterBlendMasks::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const _KXRect area = KXRectFToKXRectISQ(rect);
    const __KXImage* first = inputPixels(0);
    const __KXImage* second = inputPixels(1);
    if (!first || !second) {
        // A mask alone is copied as it is, without its opacity.
        const __KXImage* only = first ? first : second;
        // With neither there is nothing to write, and success would hand on an unwritten image.
        KX_REQUIRE(only, kKXErrNoObject);
        return KXEffectsCopyImage(only, destination, &area);
    }
    // Tested after the single-mask case, so a mask alone is copied even under an unknown mode.
    if (!knowsBlendMode())
        return kKXErrBadParam;
    // The CPU path passes its codes on as they come; it logs nothing of its own.
    return KXEffectsBlendMasks(first, second, destination, &area, blendMode(), mask1Opacity(), mask2Opacity(), nullptr);
}
