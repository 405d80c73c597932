/*
 * Draws a second picture, the texture, over a photo, either through a GPU kernel chosen by the
 * blend mode or through a CPU routine given the same settings. Control starts in `outputImage`,
 * which resolves the texture by its names, makes it input 1 and wraps the filter in an image; the
 * region, sampler, uniform and CPU methods then serve the drawing of that image. The two drawing
 * paths derive placement, masking, depth exponents and tone separately from the same parameters,
 * so a change to one has to be repeated in the other for preview and export to agree.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDoubleExposure.h"

#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXFilterUniforms.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsGeometry.h"

#include <cmath>
#include <map>

// There is a vertex kernel here but no fragment kernel, because `fragmentKernel` picks that by
// mode. The initial value is what a new filter starts with and can differ from the identity:
// opacity starts at 0.5, while 0 is the value at which `outputImage` hands back the photo. The
// centre has no identity, and `loadInfo` supplies one when the loaded settings lack it.
const KXFilterDefinition KXCoreFilterDoubleExposure::kDefinition {
    .className = "KXCoreFilterDoubleExposure",
    .displayName = "DoubleExposure",
    .name = "DoubleExposure",
    .title = "Double Exposure",
    .params = {
        intParam(kKXDoubleExposureMode, "Mode", {.initial = int(kKXBlendModeNormal), .identity = int(kKXBlendModeNormal)}),
        floatParam(kKXDoubleExposureOpacity, "Opacity", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXDoubleExposureHue, "Hue", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDoubleExposureSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDoubleExposureBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDoubleExposureScale, "Scale", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXDoubleExposureRotation, "Rotation", {.initial = 0, .identity = 0, .min = -2, .max = 2}),
        boolParam(kKXDoubleExposureFlipVertical, "Flip Vertical", {.initial = false, .identity = false}),
        boolParam(kKXDoubleExposureFlipHorizontal, "Flip Horizontal", {.initial = false, .identity = false}),
        typedParam<_KXPointF>(kKXDoubleExposureCenter, "Center", "KXPointF", {.initial = _KXPointF {0.5f, 0.5f}}),
        boolParam(kKXDoubleExposureUserTexture, "Is User", {.initial = false, .identity = false}),
        stringParam(kKXDoubleExposureCategoryName, "Category Name",
                    {.initial = QStringLiteral("Light"), .identity = QString()}),
        stringParam(kKXDoubleExposureTextureName, "Texture Name",
                    {.initial = QStringLiteral("Light 014.JPG"), .identity = QString()}),
        intParam(kKXDoubleExposureMaskingMode, "Masking Mode", {.initial = 1, .identity = 1, .min = 0, .max = 4}),
        floatParam(kKXDoubleExposureExposure, "Exposure", {.initial = 0, .identity = 0, .min = -5, .max = 5}),
        floatParam(kKXDoubleExposureDepthAdjustment, "Depth Adjustment",
                   {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXDoubleExposureDepthMaskAdjustment, "Depth Mask Adjustment",
                   {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        hiddenParam(kKXDoubleExposureToneAndColorEnabled, true),
        hiddenParam(kKXDoubleExposureAdjustmentsEnabled, true),
    },
    .vertex = KX_KERNEL(DoubleExposure_vert),
};

KX_REGISTER_FILTER(KXCoreFilterDoubleExposure);

KXCoreFilterDoubleExposure::KXCoreFilterDoubleExposure() = default;
KXCoreFilterDoubleExposure::~KXCoreFilterDoubleExposure() = default;

// The offset is in fractions of the photo, like the centre, and the sum isn't clamped: a centre of
// (0.5, 0.5) moved by (0.1, -0.2) becomes (0.6, 0.3).
void KXCoreFilterDoubleExposure::adjustCenter(_KXPointF offset)
{
    const _KXPointF c = center();
    setCenter({c.x + offset.x, c.y + offset.y});
}

void KXCoreFilterDoubleExposure::setTextureImage(__KXImage* image)
{
    // A null image clears the texture. The wrapper made here is a temporary that lives only to the
    // end of this statement, so `set` has to take its own reference.
    mTexture.set(image ? KXCoreImage::imageFromKXImage(image).get() : nullptr);
}

// Both support types and the photo's extent go into the lookup, so input 0 should be in place
// before this is called.
void KXCoreFilterDoubleExposure::setTextureImage(CFStringRef category, bool user, CFStringRef name)
{
    mTexture.resolve({.small = supportTypeSmall(), .large = supportTypeLarge()}, inputExtent(0), category, user, name);
}

float KXCoreFilterDoubleExposure::depthExponent(float adjustment)
{
    // Beyond ±1 the logarithm's argument would leave (0, 1), and the exponent run away or stop being a number.
    const double a = std::isfinite(adjustment) ? std::clamp(double(adjustment), -1.0, 1.0) : 0.0;
    // -1/log2(x) is the power that takes x to 0.5, so the depth at (1 - 0.9a)/2 ends up in the
    // middle. With a = 0.5, x is 0.275 and the exponent about 0.54. The factor 0.9 keeps x between
    // 0.05 and 0.95, clear of 0 and 1, where the logarithm is unbounded or zero.
    return float(-1 / std::log2((1 - 0.9 * a) * 0.5));
}

// Gives null without a photo, the photo itself when there is nothing to lay over it, and otherwise
// an image that this filter draws.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterDoubleExposure::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    // Written as a negated comparison so that a NaN opacity also passes the photo through. It
    // comes before the texture lookup, so an invisible overlay costs no lookup.
    if (!(opacity() > 0))
        return input;
    // Resolving on each output means that a setter for the category, name or user flag only has to
    // store its parameter; the next output picks the change up.
    setTextureImage(categoryName(), isUserTexture(), textureName());
    // Without its texture the photo passes unchanged, and the filter says why.
    noteMissing(mTexture.image() ? nullptr : "its texture, which isn't installed");
    if (!mTexture.image())
        return input;
    // The region, uniform and CPU methods read the texture and its extent from input 1, not from
    // `mTexture`, so it must be set before the image is made.
    setInputImageAtIndex(1, mTexture.image());
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

void KXCoreFilterDoubleExposure::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        // These two members aren't parameters, so they are copied by hand; a new member of that
        // kind needs its own line here.
        mTexture = source->mTexture;
        mVisualizeDepth = source->mVisualizeDepth;
    }
}

// Appends the mode to the base name, so that filters which differ in their fragment kernel also
// differ in name.
std::string KXCoreFilterDoubleExposure::name() const
{
    std::string text = KXCoreFilter::name() + "-";
    const uint32_t code = uint32_t(mode());
    // The mode is read as up to four characters, lowest byte first, ending at the first zero byte:
    // 0x00006261 adds "ab", and 0 adds nothing after the dash.
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = char((code >> shift) & 0xff);
        if (!c)
            break;
        text += c;
    }
    return text;
}

std::string KXCoreFilterDoubleExposure::description() const
{
    const _KXRectF e = inputExtent(0);
    return KXUtilsFormat("Double Exposure filter<%p, mode:%d, opacity:%.2f, hue:%.2f, saturation:%.2f, "
                         "brightness:%.2f, scale:%.2f, rotation:%d, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f "
                         "h:%.2f)>>",
                         this, mode(), opacity(), hue(), saturation(), brightness(), scale(), rotation(),
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

// The table is built once, on the first call, and only read afterwards. A mode outside it gives
// null. The CPU path doesn't use the table but passes `blendMode()` on, so a new mode has to be
// known to `KXEffectsDoubleExposure` as well.
const KXKernel* KXCoreFilterDoubleExposure::fragmentKernel() const
{
    static const std::map<uint32_t, const KXKernel*> kKernels {
        {kKXBlendModeNormal, KX_KERNEL(DoubleExposureNormal_frag)},
        {kKXBlendModeDarken, KX_KERNEL(DoubleExposureDarken_frag)},
        {kKXBlendModeMultiply, KX_KERNEL(DoubleExposureMultiply_frag)},
        {kKXBlendModeColorBurn, KX_KERNEL(DoubleExposureColorBurn_frag)},
        {kKXBlendModeLinearBurn, KX_KERNEL(DoubleExposureLinearBurn_frag)},
        {kKXBlendModeDarkerColor, KX_KERNEL(DoubleExposureDarkerColor_frag)},
        {kKXBlendModeLighten, KX_KERNEL(DoubleExposureLighten_frag)},
        {kKXBlendModeScreen, KX_KERNEL(DoubleExposureScreen_frag)},
        {kKXBlendModeColorDodge, KX_KERNEL(DoubleExposureColorDodge_frag)},
        {kKXBlendModeLinearDodge, KX_KERNEL(DoubleExposureLinearDodge_frag)},
        {kKXBlendModeLighterColor, KX_KERNEL(DoubleExposureLighterColor_frag)},
        {kKXBlendModeOverlay, KX_KERNEL(DoubleExposureOverlay_frag)},
        {kKXBlendModeSoftLight, KX_KERNEL(DoubleExposureSoftLight_frag)},
        {kKXBlendModeHardLight, KX_KERNEL(DoubleExposureHardLight_frag)},
        {kKXBlendModeVividLight, KX_KERNEL(DoubleExposureVividLight_frag)},
        {kKXBlendModeLinearLight, KX_KERNEL(DoubleExposureLinearLight_frag)},
        {kKXBlendModePinLight, KX_KERNEL(DoubleExposurePinLight_frag)},
        {kKXBlendModeHardMix, KX_KERNEL(DoubleExposureHardMix_frag)},
        {kKXBlendModeDifference, KX_KERNEL(DoubleExposureDifference_frag)},
        {kKXBlendModeExclusion, KX_KERNEL(DoubleExposureExclusion_frag)},
        {kKXBlendModeHue, KX_KERNEL(DoubleExposureHue_frag)},
        {kKXBlendModeSaturation, KX_KERNEL(DoubleExposureSaturation_frag)},
        {kKXBlendModeColor, KX_KERNEL(DoubleExposureColor_frag)},
        {kKXBlendModeLuminosity, KX_KERNEL(DoubleExposureLuminosity_frag)},
    };
    const auto found = kKernels.find(uint32_t(mode()));
    return found == kKernels.end() ? nullptr : found->second;
}

KXAffineTransform KXCoreFilterDoubleExposure::photoToTexture() const
{
    // The filtered image rectangle is the preferred frame for placement; when it is empty the
    // photo's extent stands in. `setUniforms` makes the same choice and has to keep making it, or
    // the region asked for wouldn't match what is drawn.
    _KXRectF r = filteredImageRect();
    if (KXRectFEmpty(r))
        r = inputExtent(0);
    return KXCoreEffectTexture::coverTransform(r, inputExtent(1), rotation(), autoRotate(), scale(), flipHorizontal(),
                                               flipVertical(), center());
}

// The inverse of `photoToTexture`, used to draw the texture into the photo's frame on the CPU. An
// override alters that drawing alone, since `roiForRect` and `setUniforms` don't call this.
KXAffineTransform KXCoreFilterDoubleExposure::textureTransform() const
{
    return KXAffineTransformInvert(photoToTexture());
}

// The photo and the masks are read at the drawn rectangle itself, so the masks must share the
// photo's coordinates. Only the texture lies elsewhere, and its rectangle is first carried over by
// `photoToTexture`. Each result is cut to the extent of its input.
_KXRectF KXCoreFilterDoubleExposure::roiForRect(int index, _KXRectF rect) const
{
    const _KXRectF extent = inputExtent(index);
    if (index != 1)
        return KXRectFIntersect(rect, extent);
    return KXRectFIntersect(KXAffineTransformTransformRectF(photoToTexture(), rect), extent);
}

int KXCoreFilterDoubleExposure::inputImageCountForRender(KXGPUDeviceType engine) const
{
    // An engine with a fixed set of inputs is always given all four slots: photo, texture, depth
    // mask and subject mask.
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 4;
}

KXCoreImage* KXCoreFilterDoubleExposure::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    // Such an engine needs something in each slot, so the photo fills an empty one. `setUniforms`
    // tests the real inputs for `uHasDepthMask` and `uHasSubjectMask`, which lets the kernel tell
    // a filler from a mask.
    if (!input && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

int KXCoreFilterDoubleExposure::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    return KXCoreEffectTexture::setTextureSampler(sampler);
}

void KXCoreFilterDoubleExposure::setUniforms(KXFilterUniforms& uniforms) const
{
    // The mask's exponent is set whatever the adjustments pane says; only the background's
    // exponent and the exposure depend on that pane.
    uniforms.set("uDepthAdjustmentMasking", depthExponent(depthMaskAdjustment()));
    uniforms.set("uOpacity", opacity());
    uniforms.set("uHSB", toneAndColorPaneEnabled() ? _KXVec3F {hue(), saturation(), brightness()} : _KXVec3F {});
    const bool adjustments = adjustmentsPaneEnabled();
    uniforms.set("uDepthAdjustmentBackground", adjustments ? depthExponent(depthAdjustment()) : 1.0f);
    // Exposure counts in stops: 1 doubles the light, -1 halves it, and the limits of ±5 give 32
    // and 1/32. The 1.0 used with the pane off equals the result at 0 stops.
    uniforms.set("uExposure", adjustments ? std::exp2(exposure()) : 1.0f);
    uniforms.set("uVisualizeDepth", mVisualizeDepth);
    const int masking = maskingMode();
    // Modes 1 and 2 use the subject, 3 and 4 the depth, and the even ones of these invert. Mode 4,
    // for instance, sets depth and invert; mode 0 sets none of the three.
    uniforms.set("uUseSubjectMask", masking == 1 || masking == 2);
    uniforms.set("uUseDepthMask", masking == 3 || masking == 4);
    uniforms.set("uInvertMask", masking == 2 || masking == 4);
    uniforms.set("uHasDepthMask", inputImageAtIndex(2) != nullptr);
    uniforms.set("uHasSubjectMask", inputImageAtIndex(3) != nullptr);

    // The photo is placed without a crop: its filtered image rectangle, and the identity.
    _KXRectF rect = filteredImageRect();
    if (KXRectFEmpty(rect))
        rect = inputExtent(0);
    // This matrix carries no centre, unlike the transform in `photoToTexture`; the centre goes
    // separately into the placement uniforms below. The other arguments must stay equal to those
    // used there.
    const _KXMatrix2x2F trans = KXCoreEffectTexture::coverMatrix(rect, inputExtent(1), rotation(), autoRotate(),
                                                                 scale(), flipHorizontal(), flipVertical());
    const _KXPointF centre = center();
    KXFilterUniforms vertex = uniforms.vertexStage();
    KXCoreEffectTexture::setPlacementUniforms(vertex, rect, KXAffineTransformIdentity(), trans, &centre,
                                              inputImageAtIndex(1));
}

int KXCoreFilterDoubleExposure::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // A mask that isn't there reads 1, as in the kernel: only the photo and the texture are required.
    __KXImage* photo = inputPixels(0);
    __KXImage* texture = inputPixels(1);
    if (!photo || !texture)
        return kKXErrGeneric;
    const __KXImage* depth = inputImageAtIndex(2) ? inputPixels(2) : nullptr;
    const __KXImage* subject = inputImageAtIndex(3) ? inputPixels(3) : nullptr;
    const bool adjustments = adjustmentsPaneEnabled();
    const float eBack = adjustments ? depthExponent(depthAdjustment()) : 1;
    // The depth view is drawn as the kernel draws it, so that an export looks like its preview.
    if (mVisualizeDepth) {
        // The depth view returns before any scratch image is made, since it needs neither the
        // texture nor the blend.
        const _KXRect integerRect = KXRectFToKXRectISQ(rect);
        return KX_LOGGED(KXEffectsDoubleExposureDepthView(depth, destination, &integerRect, eBack));
    }

    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(destination, &params));
    KXSharedPtrC<__KXImage> scratch;
    // The scratch image takes the destination's parameters, so that `rectI` means the same pixels
    // in both when the blend reads one and writes the other.
    KX_TRY(KXImageCreateWithParams3(params, scratch.out()));
    KXSharedPtrC<__KXImage> converted;
    // The texture keeps its own bit depth and only gains transparency before it is drawn into
    // place.
    KX_TRY(KXImageConvertToDepthWithTransparency(texture, KXImageGetDepth(texture), converted.out()));
    const _KXRect rectI = KXRectFToKXRectISQ(rect);
    KX_TRY(KXEffectsTransformImage(converted.get(), scratch.get(), &rectI, textureTransform()));

    const float eMask = depthExponent(depthMaskAdjustment());
    const float factor = adjustments ? std::exp2(exposure()) : 1;
    const int masking = maskingMode();
    const bool useSubject = masking == 1 || masking == 2;
    const bool useDepth = masking == 3 || masking == 4;
    const bool invert = masking == 2 || masking == 4;
    const bool tone = toneAndColorPaneEnabled();
    // With the tone pane off, hue, saturation and brightness go in as 0, matching the zero `uHSB`
    // on the GPU, while the stored values stay as they were.
    return KX_LOGGED(KXEffectsDoubleExposure(photo, destination, scratch.get(), depth, subject, &rectI, eMask, eBack,
                                             useDepth, useSubject, invert, factor, blendMode(), opacity(),
                                             tone ? hue() : 0, tone ? saturation() : 0, tone ? brightness() : 0));
}

int KXCoreFilterDoubleExposure::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    // This has to follow the base call, which loads the parameters that `hasParam` looks at.
    // Settings without a centre then place the texture in the middle of the photo.
    if (!hasParam(kKXDoubleExposureCenter))
        setCenter({0.5f, 0.5f});
    return kKXNoError;
}

// Works from the stored names rather than from `mTexture`, so a document can list its texture
// before anything has been drawn.
void KXCoreFilterDoubleExposure::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    if (hasParam(kKXDoubleExposureTextureName))
        KXCoreEffectTexture::appendAssets({.small = supportTypeSmall(), .large = supportTypeLarge()}, categoryName(),
                                          isUserTexture(), textureName(), assets);
}
