/*
 * Blends an adjusted layer over the image below, choosing a shader by blend mode on the GPU and
 * calling the effects library on the CPU. Both paths derive their numbers from the same helpers
 * for fuzziness, range, luma band and skin protection, so a change to a helper moves both, while a
 * change in setUniforms() needs its counterpart in applyToCPUImage(). outputImage() decides first
 * whether any rendering is needed. The parameters live in the base class's store; the mask and
 * border settings are plain members, which copy() carries over.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAW.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Platform/Effects/KXEffectsBlend.h"

#include <cmath>

namespace {

// The row order is part of the saved format, because a blend type is an index into kModes: type 2
// is Multiply. A new row belongs at the end, and the blend type's maximum of 23 in kDefinition
// must grow with it.
struct ModeRow {
    KXBlendMode mode;
    // Two names differ from their modes: Linear Burn runs the Subtract shader and Linear Dodge the
    // Add shader.
    const KXKernel* kernel;
};

/// By blend type, the index of a row.
const ModeRow kModes[] = {
    {kKXBlendModeNormal, KX_KERNEL(BlendingOptionsNormal_frag)},
    {kKXBlendModeDarken, KX_KERNEL(BlendingOptionsDarken_frag)},
    {kKXBlendModeMultiply, KX_KERNEL(BlendingOptionsMultiply_frag)},
    {kKXBlendModeColorBurn, KX_KERNEL(BlendingOptionsColorBurn_frag)},
    {kKXBlendModeLinearBurn, KX_KERNEL(BlendingOptionsSubtract_frag)},
    {kKXBlendModeDarkerColor, KX_KERNEL(BlendingOptionsDarkerColor_frag)},
    {kKXBlendModeLighten, KX_KERNEL(BlendingOptionsLighten_frag)},
    {kKXBlendModeScreen, KX_KERNEL(BlendingOptionsScreen_frag)},
    {kKXBlendModeColorDodge, KX_KERNEL(BlendingOptionsColorDodge_frag)},
    {kKXBlendModeLinearDodge, KX_KERNEL(BlendingOptionsAdd_frag)},
    {kKXBlendModeLighterColor, KX_KERNEL(BlendingOptionsLighterColor_frag)},
    {kKXBlendModeOverlay, KX_KERNEL(BlendingOptionsOverlay_frag)},
    {kKXBlendModeSoftLight, KX_KERNEL(BlendingOptionsSoftLight_frag)},
    {kKXBlendModeHardLight, KX_KERNEL(BlendingOptionsHardLight_frag)},
    {kKXBlendModeVividLight, KX_KERNEL(BlendingOptionsVividLight_frag)},
    {kKXBlendModeLinearLight, KX_KERNEL(BlendingOptionsLinearLight_frag)},
    {kKXBlendModePinLight, KX_KERNEL(BlendingOptionsPinLight_frag)},
    {kKXBlendModeHardMix, KX_KERNEL(BlendingOptionsHardMix_frag)},
    {kKXBlendModeDifference, KX_KERNEL(BlendingOptionsDifference_frag)},
    {kKXBlendModeExclusion, KX_KERNEL(BlendingOptionsExclusion_frag)},
    {kKXBlendModeHue, KX_KERNEL(BlendingOptionsHue_frag)},
    {kKXBlendModeSaturation, KX_KERNEL(BlendingOptionsSaturation_frag)},
    {kKXBlendModeColor, KX_KERNEL(BlendingOptionsColor_frag)},
    {kKXBlendModeLuminosity, KX_KERNEL(BlendingOptionsLuminosity_frag)},
};

// Searches by mode, not by index, since a mode set directly has no blend type. A null result makes
// hasGPUPath() false, which leaves the mode to applyToCPUImage().
const KXKernel* kernelForMode(KXBlendMode mode)
{
    for (const ModeRow& row : kModes) {
        if (row.mode == mode)
            return row.kernel;
    }
    return nullptr;
}

/// The nearest single float to 64 / 255, the largest protection.
constexpr float kLargestProtection = 0.2509804f;
// Shared by setUniforms() and applyToCPUImage(), so that skin means the same colours on the GPU
// and the CPU.
constexpr int kFleshColorTable = 5;

std::pair<float, float> protectionBand(float levels)
{
    float value = levels / 255;
    if (value > 0)
        return {value, value / kLargestProtection * 0.15f + 0.075f};
    // Without protection the centre lies a whole unit outside the luma scale, so that the ramp,
    // from -1.075 to -0.925, touches no luma between 0 and 1.
    return {-1, 0.075f};
}

// Types that select by something other than a colour get black here; setUniforms() pairs it with a
// zero u_applyToColor.
_KXVec3F targetColor(int applyType, _KXVec3F applyColor)
{
    switch (applyType) {
    case KXCoreFilterBlendingOptions::kApplyReds: return {1, 0, 0};
    case KXCoreFilterBlendingOptions::kApplyGreens: return {0, 1, 0};
    case KXCoreFilterBlendingOptions::kApplyBlues: return {0, 0, 1};
    case KXCoreFilterBlendingOptions::kApplyMagentas: return {1, 0, 1};
    case KXCoreFilterBlendingOptions::kApplyCyans: return {0, 1, 1};
    case KXCoreFilterBlendingOptions::kApplyYellows: return {1, 1, 0};
    case KXCoreFilterBlendingOptions::kApplyColor: return applyColor;
    default: return {};
    }
}

} // namespace

// The maxima follow the code: 23 is the last row of kModes and 13 is kApplyColor. The opacity
// scale has no entry, so its getter supplies the default of 1. The extent starts infinite, which
// outputImage() reads as unset.
const KXFilterDefinition KXCoreFilterBlendingOptions::kDefinition {
    .className = "KXCoreFilterBlendingOptions",
    .displayName = "Blending Options",
    .name = "BlendingOptions",
    .params = {
        floatParam(kKXBlendingOptionsOpacity, "Opacity", {.initial = 1, .identity = 1, .min = 0, .max = 1}),
        intParam(kKXBlendingOptionsBlendMode, "Blending", {.initial = int(kKXBlendModeNormal), .identity = 0}),
        intParam(kKXBlendingOptionsBlendType, "Blending", {.initial = 0, .identity = 0, .min = 0, .max = 23}),
        intParam(kKXBlendingOptionsApplyType, "Apply To", {.initial = 0, .identity = 0, .min = 0, .max = 13}),
        typedParam<_KXVec3F>(kKXBlendingOptionsApplyColor, "Apply Color", "KXVec3F",
                             {.initial = _KXVec3F {0.5f, 0.5f, 0.5f}, .min = _KXVec3F {}, .max = _KXVec3F {1, 1, 1}}),
        floatParam(kKXBlendingOptionsApplyRange, "Range", {.initial = 0.4f, .min = 0, .max = 1}),
        floatParam(kKXBlendingOptionsProtectHighlights, "Highlights", {.initial = 0, .min = 0, .max = 64}),
        floatParam(kKXBlendingOptionsProtectShadows, "Shadows", {.initial = 0, .min = 0, .max = 64}),
        floatParam(kKXBlendingOptionsProtectSkin, "Skin", {.initial = 0, .min = 0, .max = 1}),
        hiddenParam(kKXBlendingOptionsExtent, kKXRectFInfinite),
    },
    .inputs = {"the adjusted layer", "the image below", "the mask"},
    .vertex = KX_KERNEL(ThreeInputs_vert),
};

KX_REGISTER_FILTER(KXCoreFilterBlendingOptions);

// The definition starts the mode at Normal, which is not zero. Left so, blendMode() would return
// Normal at once and setBlendType() would have no effect.
KXCoreFilterBlendingOptions::KXCoreFilterBlendingOptions()
{
    // No mode of its own: the blend type decides.
    setParamInt(kKXBlendingOptionsBlendMode, 0);
}

KXBlendMode KXCoreFilterBlendingOptions::blendMode() const
{
    // Zero means that no mode is set. Any other value wins over the blend type, even a mode that
    // kModes lacks, which then has no shader.
    if (const int mode = paramInt(kKXBlendingOptionsBlendMode))
        return KXBlendMode(uint32_t(mode));
    // The type comes from archives: one that the table lacks blends normally.
    const int type = blendType();
    return type >= 0 && type < int(std::size(kModes)) ? kModes[type].mode : kKXBlendModeNormal;
}

KXGPUSpirvCode* KXCoreFilterBlendingOptions::programForMode(KXBlendMode mode)
{
    return KXGPUSpirvCode::forKernel(kernelForMode(mode));
}

const KXKernel* KXCoreFilterBlendingOptions::fragmentKernel() const
{
    return kernelForMode(blendMode());
}

// Maps the 0 to 1 setting to a fuzziness of 0.3 to 4.3 for colours and a range of 0 to 0.5 for
// tones and saturation. The initial 0.4 gives 1.9 and 0.2. Fuzziness stays above zero for settings
// in range, which matters because setUniforms() divides by it.
std::pair<float, float> KXCoreFilterBlendingOptions::getFuzzinessAndRange() const
{
    return {applyRange() * 4 + 0.3f, applyRange() * 0.5f};
}

// Shadows ramp up around s and highlights ramp down around 1 - h. With 64 levels for both, the
// band is about (0.026, 0.476, 0.524, 0.974). With neither it is (-1.075, -0.925, 1.925, 2.075),
// which holds every luma from 0 to 1 at full.
_KXVec4F KXCoreFilterBlendingOptions::getLuminosityRange() const
{
    const auto [s, ws] = protectionBand(protectShadows());
    const auto [h, wh] = protectionBand(protectHilites());
    return {s - ws, s + ws, (1 - h) - wh, (1 - h) + wh};
}

// The lower half of the setting raises the amount, the upper half widens the tolerance: 0.25 gives
// an amount of 0.5 and a tolerance of 1, and 0.75 gives 1 and 1.5. The tolerance is thus never
// below 1 and can be divided by.
std::pair<float, float> KXCoreFilterBlendingOptions::getProtectFleshColorsAmountAndTolerance() const
{
    const float a = 2 * protectSkin();
    return a > 1 ? std::pair(1.0f, a) : std::pair(a, 1.0f);
}

// Codes from 12 up select by tone or saturation and take a range; lower ones select a colour
// family and take a fuzziness. applyToCPUImage() relies on that split at 12. Highlights arrive
// through the default case.
int KXCoreFilterBlendingOptions::getKXEffectsSelectColors() const
{
    switch (applyType()) {
    case kApplyMidtones: return 13;
    case kApplyShadows: return 14;
    case kApplyReds: return 0;
    case kApplyGreens: return 4;
    case kApplyBlues: return 8;
    case kApplyMagentas: return 10;
    case kApplyCyans: return 6;
    case kApplyYellows: return 2;
    case kApplySaturated: return 16;
    case kApplyNeutral: return 15;
    default: return 12;
    }
}

// Used both to skip rendering and to decide whether the CPU path must build a selection. A new
// setting that narrows the mask has to be tested here, or both would ignore it.
bool KXCoreFilterBlendingOptions::selects() const
{
    return applyType() != kApplyAll || protectShadows() / 255 > 0 || protectHilites() / 255 > 0 || protectSkin() > 0;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBlendingOptions::outputImage()
{
    const KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // A finite extent is honoured before the shortcut below, since the output may then have to
    // differ in size from the layer.
    if (extent() != kKXRectFInfinite)
        return KXCoreImage::imageFromKXCoreFilter(this, extent());
    // With nothing to blend, scale or select, the layer itself is the result. A third input rules
    // that out, because a mask can still hide parts of the layer.
    const bool plain = opacity() >= 1 && opacityScale() == 1 && blendMode() == kKXBlendModeNormal && !selects();
    if (plain && inputImageCount() != 3)
        return input;
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

// These three are members and not parameters, so a new member needs its own line here.
void KXCoreFilterBlendingOptions::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterBlendingOptions* source = copyBase(from)) {
        mRasterizingMask = source->mRasterizingMask;
        mHasCustomBorderColor = source->mHasCustomBorderColor;
        mCustomBorderColor = source->mCustomBorderColor;
    }
}

std::string KXCoreFilterBlendingOptions::name() const
{
    // The mode's characters as they lie in memory, so Normal gives "mron".
    std::string name = KXCoreFilter::name() + "-";
    const uint32_t mode = blendMode();
    // Walks from the lowest byte up and leaves out zero bytes, which would otherwise put null
    // characters into the name.
    for (int shift = 0; shift < 32; shift += 8) {
        if (const char c = char(mode >> shift))
            name += c;
    }
    return name;
}

std::string KXCoreFilterBlendingOptions::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("BlendingOptions filter<%p, opacity:%.2f, blend type:%d, apply type:%d apply range:%.2f, "
                         "protect hilites:%.2f, scaled protect hilites:%.2f, protect shadows:%.2f, scaled protect "
                         "shadows:%.2f, protect skin:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, opacity(), blendType(), applyType(), applyRange(), protectHilites(),
                         protectHilites() / 255, protectShadows(), protectShadows() / 255, protectSkin(), inputImage(),
                         e.x, e.y, e.width, e.height);
}

int KXCoreFilterBlendingOptions::loadInfo(CFDictionaryRef info)
{
    // The base loads the parameters first; only then can hasParam() tell whether the archive
    // brought an extent.
    KX_TRY(KXCoreFilter::loadInfo(info));
    if (!hasParam(kKXBlendingOptionsExtent))
        setExtent(kKXRectFInfinite);
    return kKXNoError;
}

// An engine with a fixed number of inputs is given three in any case, and
// inputImageAtIndexForRender() fills the third slot if there is no mask.
int KXCoreFilterBlendingOptions::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 3;
}

KXCoreImage* KXCoreFilterBlendingOptions::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    if (!input && index == 2 && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

int KXCoreFilterBlendingOptions::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    // Only fixed border colours are chosen here; a custom one travels in the uniforms
    // u_hasCustomBorderColor and u_customBorderColor.
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToBorder);
    sampler->borderColor = index == 2 && mRasterizingMask ? KXGPUSamplerDesc::BorderColor::OpaqueWhite
                                                          : KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterBlendingOptions::setUniforms(KXFilterUniforms& uniforms) const
{
    // The table comes as three pairs of low and high bounds, one for each channel. The widths
    // scale the tolerances and the midpoints give u_fleshColor.
    float t[6];
    KXEffectsGetFleshColorTable(kFleshColorTable, t);
    const _KXVec3F width {t[1] - t[0], t[3] - t[2], t[5] - t[4]};
    const auto [fuzziness, range] = getFuzzinessAndRange();
    const auto [skinAmount, skinTolerance] = getProtectFleshColorsAmountAndTolerance();
    const int type = applyType();

    // Each vector reads as low start, low full, high full, high end. This one is full from 0 to 1
    // and so selects everything. At a range of 0.2, highlights become (0.6, 0.8, 1, 2), midtones
    // (0.3, 0.4, 0.6, 0.7) and shadows (-1, 0, 0.2, 0.4).
    _KXVec4F luminosity {-1, 0, 1, 2};
    if (type == kApplyHighlights)
        luminosity = {1 - 2 * range, 1 - range, 1, 2};
    else if (type == kApplyMidtones)
        luminosity = {0.5f - range, 0.5f - range / 2, 0.5f + range / 2, 0.5f + range};
    else if (type == kApplyShadows)
        luminosity = {-1, 0, range, 2 * range};
    _KXVec4F saturation {-1, 0, 1, 2};
    if (type == kApplySaturated)
        saturation = {1 - 2 * range, 1 - range, 1, 2};
    else if (type == kApplyNeutral)
        saturation = {-1, 0, range, 2 * range};
    // The comparison needs the colour families to stay adjacent in ApplyType, from Reds (4) to
    // Yellows (9).
    const bool byColor = (type >= kApplyReds && type <= kApplyYellows) || type == kApplyColor;
    // A greater fuzziness gives smaller factors and so a gentler falloff. At 1.9, q is about 0.85
    // and u_applyToColor about (5.1, 1.7, 0.73).
    const float q = std::pow(1 / fuzziness, 0.25f);
    const float skin = type == kApplySkin ? 1 / fuzziness : 0;

    uniforms.set("u_layerOpacity", opacity() / opacityScale());
    uniforms.set("u_ignoreLayerMask", inputImageAtIndex(2) == nullptr);
    // The second and third channels are moved down by a half, so that their middle value becomes
    // zero.
    uniforms.set("u_fleshColor", _KXVec3F {(t[0] + t[1]) / 2, (t[2] + t[3]) / 2 - 0.5f, (t[4] + t[5]) / 2 - 0.5f});
    uniforms.set("u_applyToFleshColorsInvTolerance", _KXVec3F {skin / width.x, skin / width.y, skin / width.z});
    uniforms.set("u_applyToLuminosity", luminosity);
    uniforms.set("u_applyToSaturation", saturation);
    uniforms.set("u_applyToColor", byColor ? _KXVec3F {6 * q, 2 * q, q * q} : _KXVec3F {});
    uniforms.set("u_color", targetColor(type, applyColor()));
    uniforms.set("u_protectLuminosity", getLuminosityRange());
    uniforms.set(
        "u_protectFleshColorsInvTolerance",
        _KXVec3F {1 / (width.x * skinTolerance), 1 / (width.y * skinTolerance), 1 / (width.z * skinTolerance)});
    uniforms.set("u_protectFleshColorsAmount", skinAmount);
    uniforms.set("u_hasCustomBorderColor", mHasCustomBorderColor);
    uniforms.set("u_customBorderColor", mCustomBorderColor);
}

int KXCoreFilterBlendingOptions::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* layer = inputPixels(0);
    const __KXImage* below = inputPixels(1);
    // The layer and the image below are both required; the mask may be missing.
    if (!layer || !below)
        return kKXErrGeneric;
    const KXCoreImage* input = inputImageAtIndex(0);
    const float cpuScale = input->cpuScale();
    const _KXRect pixels = KXRectFToKXRectISQ(rect);
    const __KXImage* mask = inputPixels(2);

    // The mask reads as the GPU's sampler would outside its pixels.
    KXImagePtr selection;
    // A mask with transparent surroundings and nothing to narrow it goes to the blend as it is.
    // Otherwise a copy is made, as the steps below write into the selection and must leave the
    // input's pixels alone.
    if (selects() || (mask && mRasterizingMask)) {
        selection = KXImageMake(pixels, KXImageGetDepth(layer), 1);
        KX_REQUIRE(selection, kKXErrMemory);
        // White outside the pixels also serves a missing mask: the selection then starts out full.
        const KXEffectsInput maskInput(mask, mask && !mRasterizingMask ? _KXVec4F {} : _KXVec4F {1, 1, 1, 1});
        KX_TRY(KXEffectsMapPixels(
            selection, pixels, nullptr, [](KXPixel m) { return m; }, maskInput));

        // A scaled picture is judged on the 16-bit samples it stands for. Only a 16-bit one can be widened, and only
        // where it has pixels; another depth is judged as converted to 16 bits.
        KXImagePtr converted;
        const __KXImage* source = below;
        if (cpuScale != 1) {
            const _KXRect held = KXRectIntersect(pixels, KXImageGetBounds(below));
            if (KXImageGetDepth(below) == 16 && !KXRectEmpty(held))
                KX_TRY(KXCoreFilterRAW::float16ToUint16(below, held, converted.out()));
            else
                KX_TRY(KXImageCreateConverted(below, 16, KXImageGetNumPlanes(below), converted.out()));
            source = converted.get();
        }
        const auto [fuzziness, range] = getFuzzinessAndRange();
        const auto [skinAmount, skinTolerance] = getProtectFleshColorsAmountAndTolerance();
        // The selection is passed from step to step, so each one narrows what the mask and the
        // earlier steps left.
        if (protectShadows() / 255 > 0 || protectHilites() / 255 > 0)
            KX_TRY(KXEffectsSelectLuminosityRange(source, selection, &pixels, getLuminosityRange()));
        const int type = applyType();
        const int code = getKXEffectsSelectColors();
        // Skin and a single colour have calls of their own and must be tested before the code,
        // which is 12 for both and would select highlights.
        if (type == kApplySkin)
            KX_TRY(KXEffectsSelectFleshColors(source, selection, &pixels, kFleshColorTable, fuzziness, 1, false));
        else if (type == kApplyColor)
            KX_TRY(KXEffectsSelectColor(source, selection, &pixels, applyColor(), fuzziness));
        else if (type != kApplyAll && code >= 12)
            KX_TRY(KXEffectsSelectColorsWithRange(source, selection, &pixels, code, range));
        else if (type != kApplyAll)
            KX_TRY(KXEffectsSelectColors(source, selection, &pixels, code, fuzziness));
        if (protectSkin() > 0)
            KX_TRY(KXEffectsSelectFleshColors(source, selection, &pixels, kFleshColorTable, skinTolerance, skinAmount,
                                              true));
        // The selection is declared outside this block because the blend below still reads it
        // through this plain pointer.
        mask = selection.get();
    }

    const _KXVec4F border = mHasCustomBorderColor ? mCustomBorderColor : _KXVec4F {};
    // The opacity is divided by its scale exactly as in u_layerOpacity: 0.4 at a scale of 0.8
    // blends at 0.5.
    return KX_LOGGED(KXEffectsBlendImagesWithOpacitiesMasksAndScale(
        KXEffectsInput(layer, border), opacity() / opacityScale(), mask, KXEffectsInput(below, border), 1, nullptr,
        destination, &pixels, blendMode(), cpuScale));
}
