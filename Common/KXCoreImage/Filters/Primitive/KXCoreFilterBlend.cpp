/*
 * Blends one picture over another with an opacity and an optional mask, on the GPU or the CPU. A
 * table ties each blend mode to its printable name and its GPU kernel, and the naming, program and
 * kernel lookups all go through it. Modes are looked up in their normal form; a reversed mode uses
 * the same kernel, with the reversal passed as a uniform on the GPU and done by swapping the two
 * pictures on the CPU. Inputs have fixed places: 0 above, 1 below, 2 mask.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Platform/Effects/KXEffectsBlend.h"

#include <cstdio>

namespace {

// One mode's entry. Two modes may point to the same kernel, but each needs its own row, since the
// name is found by mode.
struct ModeRow {
    KXBlendMode mode;
    const char* name;
    const KXKernel* kernel; ///< Null for a mode that only the CPU draws.
};

// Linear burn is subtract, and linear dodge is add.
const ModeRow kModes[] = {
    {kKXBlendModeNormal, "kKXBlendModeNormal", KX_KERNEL(BlendNormal_frag)},
    {kKXBlendModeDarken, "kKXBlendModeDarken", KX_KERNEL(BlendDarken_frag)},
    {kKXBlendModeLighten, "kKXBlendModeLighten", KX_KERNEL(BlendLighten_frag)},
    {kKXBlendModeHue, "kKXBlendModeHue", KX_KERNEL(BlendHue_frag)},
    {kKXBlendModeSaturation, "kKXBlendModeSaturation", KX_KERNEL(BlendSaturation_frag)},
    {kKXBlendModeColor, "kKXBlendModeColor", KX_KERNEL(BlendColor_frag)},
    {kKXBlendModeLuminosity, "kKXBlendModeLumniosity", KX_KERNEL(BlendLuminosity_frag)},
    {kKXBlendModeMultiply, "kKXBlendModeMultiply", KX_KERNEL(BlendMultiply_frag)},
    {kKXBlendModeScreen, "kKXBlendModeScreen", KX_KERNEL(BlendScreen_frag)},
    {kKXBlendModeDissolve, "kKXBlendModeDissolve", nullptr},
    {kKXBlendModeOverlay, "kKXBlendModeOverlay", KX_KERNEL(BlendOverlay_frag)},
    {kKXBlendModeHardLight, "kKXBlendModeHardLight", KX_KERNEL(BlendHardLight_frag)},
    {kKXBlendModeSoftLight, "kKXBlendModeSoftLight", KX_KERNEL(BlendSoftLight_frag)},
    {kKXBlendModeDifference, "kKXBlendModeDifference", KX_KERNEL(BlendDifference_frag)},
    {kKXBlendModeExclusion, "kKXBlendModeExclusion", KX_KERNEL(BlendExclusion_frag)},
    {kKXBlendModeColorDodge, "kKXBlendModeColorDodge", KX_KERNEL(BlendColorDodge_frag)},
    {kKXBlendModeColorBurn, "kKXBlendModeColorBurn", KX_KERNEL(BlendColorBurn_frag)},
    {kKXBlendModeLinearBurn, "kKXBlendModeLinearBurn", KX_KERNEL(BlendSubtract_frag)},
    {kKXBlendModeLinearDodge, "kKXBlendModeLinearDodge", KX_KERNEL(BlendAdd_frag)},
    {kKXBlendModeVividLight, "kKXBlendModeVividLight", KX_KERNEL(BlendVividLight_frag)},
    {kKXBlendModeLinearLight, "kKXBlendModeLinearLight", KX_KERNEL(BlendLinearLight_frag)},
    {kKXBlendModePinLight, "kKXBlendModePinLight", KX_KERNEL(BlendPinLight_frag)},
    {kKXBlendModeHardMix, "kKXBlendModeHardMix", KX_KERNEL(BlendHardMix_frag)},
    {kKXBlendModePassThrough, "kKXBlendModePassThrough", nullptr},
    {kKXBlendModeDarkerColor, "kKXBlendModeDarkerColor", KX_KERNEL(BlendDarkerColor_frag)},
    {kKXBlendModeLighterColor, "kKXBlendModeLighterColor", KX_KERNEL(BlendLighterColor_frag)},
    {kKXBlendModeSubtract, "kKXBlendModeSubtract", KX_KERNEL(BlendSubtract_frag)},
    {kKXBlendModeDivide, "kKXBlendModeDivide", KX_KERNEL(BlendDivide_frag)},
    {kKXBlendModeAverage, "kKXBlendModeAverage", KX_KERNEL(BlendAverage_frag)},
    {kKXBlendModeAdd, "kKXBlendModeAdd", KX_KERNEL(BlendAdd_frag)},
    {kKXBlendModeCustomSubtract, "kKXBlendModeCustomSubtract", nullptr},
    {kKXBlendModeNegation, "kKXBlendModeNegation", KX_KERNEL(BlendNegation_frag)},
    {kKXBlendModeReflect, "kKXBlendModeReflect", KX_KERNEL(BlendReflect_frag)},
    {kKXBlendModeGlow, "kKXBlendModeGlow", KX_KERNEL(BlendGlow_frag)},
    {kKXBlendModePhoenix, "kKXBlendModePhoenix", KX_KERNEL(BlendPhoenix_frag)},
    {kKXBlendModeDiff2, "kKXBlendModeDiff2", KX_KERNEL(BlendDiff2_frag)},
};

// The result points into the static table, so it stays valid and must not be freed. A mode without
// a row gives null, which is different from a row whose kernel is null.
const ModeRow* findMode(KXBlendMode mode)
{
    for (const ModeRow& row : kModes) {
        if (row.mode == mode)
            return &row;
    }
    return nullptr;
}

} // namespace

// The amount reaches the shader by itself as aboveImageOpacity, which is why setUniforms doesn't
// set it. No fragment kernel is named here because fragmentKernel picks one by mode.
const KXFilterDefinition KXCoreFilterBlend::kDefinition {
    .className = "KXCoreFilterBlend",
    .displayName = "Blend",
    .title = "BLEND",
    .params = {
        floatParam(kKXBlendFilterAmount, "Amount", {.initial = 1, .min = 0, .max = 1, .uniform = "aboveImageOpacity"}),
        typedParam<int>(kKXBlendFilterMode, "Blend Mode", "KXBlendMode", {}),
    },
    .inputs = {"the picture above", "the picture below", "the mask"},
    .vertex = KX_KERNEL(ThreeInputs_vert),
};

KX_REGISTER_FILTER(KXCoreFilterBlend);

KXCoreFilterBlend::KXCoreFilterBlend()
{
    // The mode's entry in kDefinition states no initial value, so the starting mode is set here.
    setBlendMode(kKXBlendModeNormal);
}

// The buffer must have room for 32 bytes; snprintf cuts longer text and always ends it with a
// zero. A null buffer is ignored.
void KXCoreFilterBlend::KXBlendModeToUTF8(KXBlendMode mode, char* buffer)
{
    constexpr size_t kSize = 32;
    if (!buffer)
        return;
    if (const ModeRow* row = findMode(mode)) {
        std::snprintf(buffer, kSize, "%s", row->name);
        return;
    }
    // An unlisted mode is read as a four-character code, high byte first: 0x61626364 prints as
    // 'abcd'. If a byte is zero, as in the value 5, the whole is printed as a decimal number,
    // because a zero character would end the text early.
    const char bytes[] = {char(mode >> 24), char(mode >> 16), char(mode >> 8), char(mode)};
    if (bytes[0] && bytes[1] && bytes[2] && bytes[3])
        std::snprintf(buffer, kSize, "<UNKNOWN = '%c%c%c%c'>", bytes[0], bytes[1], bytes[2], bytes[3]);
    else
        std::snprintf(buffer, kSize, "<UNKNOWN = '%d'>", int(mode));
}

// Finds the program without needing a filter instance. An unlisted mode gives null, while a
// CPU-only mode hands its null kernel on to forKernel.
KXGPUSpirvCode* KXCoreFilterBlend::programForMode(KXBlendMode mode)
{
    const ModeRow* row = findMode(KXEffectsGetNormalBlendMode(mode));
    return row ? KXGPUSpirvCode::forKernel(row->kernel) : nullptr;
}

void KXCoreFilterBlend::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    // These members are not filter parameters, so they are copied here by hand; a new member of
    // this kind must be added. A source of another filter type contributes only what the base
    // class copies.
    if (const auto* source = dynamic_cast<const KXCoreFilterBlend*>(from)) {
        mCropToBelow = source->mCropToBelow;
        mHasCustomBorderColor = source->mHasCustomBorderColor;
        mCustomBorderColor = source->mCustomBorderColor;
    }
}

// A mode and its reversed form get the same name, which fits because they run the same kernel and
// differ only in the reverseBlend uniform.
std::string KXCoreFilterBlend::name() const
{
    char mode[32];
    KXBlendModeToUTF8(normalBlendMode(), mode);
    return std::string("Blend-") + mode;
}

std::string KXCoreFilterBlend::description() const
{
    char mode[32];
    KXBlendModeToUTF8(normalBlendMode(), mode);
    const _KXRectF above = inputExtent(0);
    const _KXRectF below = inputExtent(1);
    return KXUtilsFormat("BLEND filter<%p, blendMode:%s, reversed:%s aboveImage<%p, extent:(l:%.2f t:%.2f w:%.2f "
                         "h:%.2f)>, belowImage<%p, extent(l:%.2f t:%.2f w:%.2f h:%f)>>",
                         this, mode, isReverseBlendMode() ? "Yes" : "No", inputImageAtIndex(0), above.x, above.y,
                         above.width, above.height, inputImageAtIndex(1), below.x, below.y, below.width, below.height);
}

_KXRectF KXCoreFilterBlend::outputExtent() const
{
    // Without the crop, an above picture that reaches past the one below enlarges the output:
    // spans of 0 to 100 and 50 to 200 give 0 to 200. With it, the result stays at 50 to 200.
    return mCropToBelow ? inputExtent(1) : KXRectFSupersect(inputExtent(0), inputExtent(1));
}

// Null means that the GPU can't draw the mode, either because it has no row or because its row is
// CPU-only, as for dissolve.
const KXKernel* KXCoreFilterBlend::fragmentKernel() const
{
    const ModeRow* row = findMode(normalBlendMode());
    return row ? row->kernel : nullptr;
}

// A device that can't vary its number of inputs is always given three, which
// inputImageAtIndexForRender then has to supply.
int KXCoreFilterBlend::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 3;
}

KXCoreImage* KXCoreFilterBlend::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    // The above picture only fills the empty mask slot here. It isn't used as a mask, because
    // setUniforms tests the real input 2 and reports hasMaskImage as false.
    if (!input && index == 2 && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

void KXCoreFilterBlend::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("reverseBlend", isReverseBlendMode() ? 1.0f : 0.0f);
    uniforms.set("hasMaskImage", inputImageAtIndex(2) != nullptr);
    uniforms.set("hasCustomBorderColor", mHasCustomBorderColor);
    uniforms.set("customBorderColor", mCustomBorderColor);
}

// Both pictures are required, and a missing one returns an error before anything is drawn. The
// mask may be null, which blends without one.
int KXCoreFilterBlend::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* above = inputPixels(0);
    const __KXImage* below = inputPixels(1);
    if (!above || !below)
        return kKXErrGeneric;
    const __KXImage* mask = inputPixels(2);
    const KXEffectsInput aboveInput(above, borderColor());
    const KXEffectsInput belowInput(below, borderColor());
    const _KXRect pixels = KXRectFToKXRectISQ(rect);
    // Reversing swaps the pictures' roles in the blend, but the amount and the mask stay with the
    // above picture. At an amount of 0.4 the below picture goes first with opacity 1 and no mask,
    // and the above one second with 0.4 and the mask. The mode passed on is the normal one, since
    // the swap already does the reversing.
    if (isReverseBlendMode()) {
        return KX_LOGGED(KXEffectsBlendImagesWithOpacitiesAndMasks(belowInput, 1, nullptr, aboveInput, amount(), mask,
                                                                   destination, &pixels, normalBlendMode()));
    }
    return KX_LOGGED(KXEffectsBlendImagesWithOpacitiesAndMasks(aboveInput, amount(), mask, belowInput, 1, nullptr,
                                                               destination, &pixels, normalBlendMode()));
}
