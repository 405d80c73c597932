/*
 * Lays a sky texture over a photo above its horizon or, when mForeground is set, lights the photo
 * below the horizon and blends the mirrored sky over it as a reflection. outputImage() prepares
 * the texture and wires the inputs: photo 0, sky 1, sky mask 2 and reflection mask 3.
 * textureTransform() then places input 1 for the region of interest, the uniforms and the CPU pass
 * alike. The GPU path runs through skyParams(), setUniforms() and a kernel picked by blend mode;
 * the CPU path places, feathers and adjusts a float layer, lights the photo and blends the two.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSky.h"

#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMotionBlur.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsBlend.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsGeometry.h"
#include "Platform/Effects/KXEffectsTone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// No fragment kernel is named here, because fragmentKernel() picks one by the blend mode.
const KXFilterDefinition KXCoreFilterSky::kDefinition {
    .className = "KXCoreFilterSky",
    .displayName = "Sky",
    .name = "Sky",
    .title = "Sky",
    .params = {
        floatParam(kKXSkyOpacity, "Opacity", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSkyWarmth, "Warmth", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXSkyHaze, "Haze", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXSkyBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXSkyScale, "Scale", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXSkyLevel, "Level", {.initial = 0, .identity = 0, .min = -45, .max = 45}),
        boolParam(kKXSkyFillReflection, "Fill Reflection", {.initial = true, .identity = true}),
        // The horizon has no default: a reset keeps the line that the sky mask found.
        floatParam(kKXSkyHorizon, "Horizon", {.identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSkyShiftHorizon, "Shift Horizon", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXSkyBlurAmount, "Blur Amount", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXSkyBlurAngle, "Blur Angle", {.initial = 0, .identity = 0, .min = -90, .max = 90}),
        boolParam(kKXSkyFlipHorizontal, "Flip Horizontal", {.initial = false, .identity = false}),
        boolParam(kKXSkyUserTexture, "Is User", {.initial = false, .identity = false}),
        stringParam(kKXSkyCategoryName, "Category Name", {.initial = QStringLiteral("Clouds"), .identity = QString()}),
        stringParam(kKXSkyTextureName, "Texture Name", {.initial = QString(), .identity = QString()}),
        intParam(kKXSkyMaskMethod, "Method",
                 {.initial = KXCoreFilterSky::kMaskMethodDef,
                  .identity = 0,
                  .min = KXCoreFilterSky::kMaskMethodMin,
                  .max = KXCoreFilterSky::kMaskMethodMax}),
        boolParam(kKXSkyLightingEnable, "Enable Lighting",
                  {.initial = true, .identity = false, .min = false, .max = true}),
        intParam(kKXSkyLightingMode, "Lighting Mode", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSkyLightingAmount, "Lighting Amount", {.initial = 0.3f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSkyLightingEdges, "Lighting Edges", {.initial = 0.3f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSkyLightingDistance, "Lighting Distance",
                   {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
        boolParam(kKXSkyReflectionEnable, "Enable Reflection",
                  {.initial = false, .identity = false, .min = false, .max = true}),
        intParam(kKXSkyReflectionMode, "Reflection Mode", {.initial = 0, .identity = 0, .min = 0, .max = 6}),
        floatParam(kKXSkyReflectionAmount, "Reflection Amount",
                   {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSkyReflectionShift, "Reflection Shift", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        hiddenParam(kKXSkyLightingColor, _KXVec3F {}),
    },
    .vertex = KX_KERNEL(Sky_vert),
};

KX_REGISTER_FILTER(KXCoreFilterSky);

namespace {

/// The reflection's blend modes, by the value of its mode parameter.
constexpr KXBlendMode kReflectionModes[] = {
    kKXBlendModeOverlay,  kKXBlendModeScreen,    kKXBlendModeLighten,   kKXBlendModeDarken,
    kKXBlendModeMultiply, kKXBlendModeSoftLight, kKXBlendModeHardLight,
};

// The result is both the index into fragmentKernel()'s table and the mode in skyParams(). A blend
// mode without a kernel of its own falls back to normal.
KXEffectsSkyBlend kernelBlend(KXBlendMode mode)
{
    switch (mode) {
    case kKXBlendModeMultiply: return kKXEffectsSkyBlendMultiply;
    case kKXBlendModeScreen: return kKXEffectsSkyBlendScreen;
    case kKXBlendModeSoftLight: return kKXEffectsSkyBlendSoftLight;
    case kKXBlendModeLighten: return kKXEffectsSkyBlendLighten;
    case kKXBlendModeDarken: return kKXEffectsSkyBlendDarken;
    case kKXBlendModeOverlay: return kKXEffectsSkyBlendOverlay;
    case kKXBlendModeHardLight: return kKXEffectsSkyBlendHardLight;
    default: return kKXEffectsSkyBlendNormal;
    }
}

} // namespace

KXCoreFilterSky::KXCoreFilterSky()
{
    // The definition gives the horizon no initial value, so a new filter sets one. At 0 the line
    // lies on the photo's bottom edge and the whole photo counts as sky.
    setHorizon(0);
}

KXCoreFilterSky::~KXCoreFilterSky() = default;

float KXCoreFilterSky::lightingAmount() const
{
    // The effective amount, not the stored one: 0.3 at an opacity of 0.5 reads as 0.15, and as 0
    // while lighting is off. lightingEdges() and reflectionAmount() follow the same rule.
    return lightingEnable() ? paramFloat(kKXSkyLightingAmount) * opacity() : 0;
}

float KXCoreFilterSky::lightingEdges() const
{
    return lightingEnable() ? paramFloat(kKXSkyLightingEdges) * opacity() : 0;
}

float KXCoreFilterSky::reflectionAmount() const
{
    return reflectionEnable() ? paramFloat(kKXSkyReflectionAmount) * opacity() : 0;
}

bool KXCoreFilterSky::needsForeground() const
{
    // Asks for the effective amounts, so an opacity of 0 leaves the foreground idle even with both
    // switches on.
    return lightingAmount() > 0 || lightingEdges() > 0 || reflectionAmount() > 0;
}

void KXCoreFilterSky::setReflectionMask(KXCoreFilterRasterImage* mask)
{
    mReflectionMask = KXRetain(mask);
}

void KXCoreFilterSky::setReflectionMask(__KXImage* mask, _KXRectF extent)
{
    auto raster = KXMakeShared<KXCoreFilterRasterImage>();
    raster->setImage(mask);
    raster->setExtent(extent);
    const _KXRect bounds = KXImageGetBounds(mask);
    // Photo units per mask pixel: a mask 512 pixels wide over an extent of 2048 gets a scale of 4.
    // The mask must have an area, since its width and height are divisors here.
    raster->setScaleH(extent.width / float(bounds.width));
    raster->setScaleV(extent.height / float(bounds.height));
    mReflectionMask = raster;
}

void KXCoreFilterSky::setTextureImage(__KXImage* image)
{
    // The temporary shared pointer from imageFromKXImage() lives only until the end of this
    // statement, so set() has to take a hold of its own.
    mTexture.set(image ? KXCoreImage::imageFromKXImage(image).get() : nullptr);
}

void KXCoreFilterSky::setTextureImage(CFStringRef category, bool user, CFStringRef name)
{
    const KXCoreEffectTextureKind kind {
        .small = supportTypeSmall(), .large = supportTypeLarge(), .smallAtLimit = true, .addTransparency = true};
    // The address of mAvgSkyColor goes along so that the colour can be filled in with the texture.
    // The overload that takes an image leaves the colour as it was.
    mTexture.resolve(kind, inputExtent(0), category, user, name, &mAvgSkyColor);
}

void KXCoreFilterSky::resetSky()
{
    // Settings are restored one by one, so a new sky parameter needs a line of its own here to
    // take part in the reset. The horizon is not touched.
    setCategoryName(defaultCategoryName());
    setTextureName(defaultTextureName());
    setOpacity(1);
    setWarmth(0);
    setHaze(0);
    setBrightness(0);
    setScale(0);
    setFillReflection(true);
    setShiftHorizon(0);
    setFlipHorizontal(false);
    setBlurAmount(0);
    setBlurAngle(0);
}

void KXCoreFilterSky::resetForeground()
{
    // With both switches off, needsForeground() is false whatever amounts are stored. The values
    // set below take effect once a switch is turned on again.
    setLightingEnable(false);
    setLightingMode(0);
    setLightingAmount(0.3f);
    setLightingDistance(0.5f);
    setReflectionEnable(false);
    setReflectionMode(0);
    setReflectionAmount(0.5f);
    setReflectionShift(0);
}

KXBlendMode KXCoreFilterSky::blendMode() const
{
    // The sky itself is laid on normally; the mode parameter counts for the reflection alone. The
    // table has entries 0 to 6, so a stored -1 or 7 gives overlay, the same as 0.
    if (!mForeground)
        return kKXBlendModeNormal;
    const int mode = reflectionMode();
    return mode >= 0 && mode < int(std::size(kReflectionModes)) ? kReflectionModes[mode] : kKXBlendModeOverlay;
}

std::string KXCoreFilterSky::name() const
{
    // Filters that differ only in blend mode use different kernels, and this gives them different
    // names too. The code's four bytes are appended lowest first: 0x41424344 would add "DCBA".
    const uint32_t code = blendMode();
    std::string text = KXCoreFilter::name() + "-";
    for (int shift = 0; shift < 32; shift += 8)
        text += char((code >> shift) & 0xff);
    return text;
}

const KXKernel* KXCoreFilterSky::fragmentKernel() const
{
    // The order must match the values of KXEffectsSkyBlend, because kernelBlend()'s result indexes
    // the table without a check. A new blend needs an entry here and a case there.
    static const KXKernel* const kKernels[] = {
        KX_KERNEL(SkyNormal_frag),    KX_KERNEL(SkyMultiply_frag),  KX_KERNEL(SkyScreen_frag),
        KX_KERNEL(SkySoftLight_frag), KX_KERNEL(SkyLighten_frag),   KX_KERNEL(SkyDarken_frag),
        KX_KERNEL(SkyOverlay_frag),   KX_KERNEL(SkyHardLight_frag),
    };
    return kKernels[kernelBlend(blendMode())];
}

// Maps the texture's coordinates to the photo's. The texture is scaled evenly until it spans the
// photo's width and the height to be filled, centred across, and set against the horizon line. The
// reflection is mirrored top to bottom.
KXAffineTransform KXCoreFilterSky::textureTransform() const
{
    const _KXRectF e = inputExtent(0);
    const _KXRectF t = inputExtent(1);
    // A texture of no area would scale by a division by zero, and its region of interest would be no number at all.
    if (!inputImageAtIndex(0) || KXRectFEmpty(t))
        return KXAffineTransformIdentity();
    const float h = horizon();
    // The horizon is a share of the height counted from the bottom, so 1 - h is the sky's share.
    // For a 4000 by 3000 photo, a horizon of 0.4 and a 2000 by 1000 texture, the sky needs a
    // factor of 1.8 and the width needs 2; the larger, 2, wins.
    float cover = (1 - h) * e.height / t.height;
    // Makes the texture high enough for the part below the horizon as well, so the reflection can
    // reach the photo's bottom edge.
    if (fillReflection())
        cover = std::max(cover, h * e.height / t.height);
    // A scale below 0 would shrink the texture to nothing and leave the kernel dividing by zero.
    const float k = std::max(e.width / t.width, cover) * (1 + std::max(0.0f, scale()));
    const float sx = flipHorizontal() ? -k : k;
    const float sy = mForeground ? -k : k;
    const KXAffineTransform m {sx, 0, 0, sy, 0, 0};
    // A mirrored axis throws the texture to the other side of the origin, so its place is measured
    // before the shift is worked out. A texture 0 to 2000 wide at a factor of 2 lands on 0 to
    // 4000, but on -4000 to 0 when flipped, which then needs a tx of 4000 to centre on a photo of
    // that width.
    const _KXRectF r = KXAffineTransformTransformRectF(m, t);
    const float tx = (e.x + e.width / 2) - (r.x + r.width / 2);
    // The sky and its reflection move in opposite directions: a horizon shift of 0.1 raises the
    // sky by a tenth of the photo's height and lowers the reflection by as much.
    const float shift = mForeground ? reflectionShift() - shiftHorizon() : shiftHorizon();
    const float line = e.y + e.height - (h + shift) * e.height;
    // The reflection starts at the line with its top edge; the sky rests on it with its bottom
    // edge.
    const float ty = mForeground ? line - r.y : line - (r.y + r.height);
    return {sx, 0, 0, sy, tx, ty};
}

KXCoreImageDesc KXCoreFilterSky::outputImageDesc() const
{
    // The layouts are weighed by their planes first, so a four-plane 8-bit texture outweighs a three-plane photo of any
    // depth. The CPU draws each pass at the depth of its description, and the GPU in half floats: the sky is painted
    // into the photo, whose depth it keeps, or an 8-bit cut here would show as banding once later steps stretch the
    // tones.
    KXCoreImageDesc desc = KXCoreFilter::outputImageDesc();
    const KXCoreImage* photo = inputImageAtIndex(0);
    const KXCoreImageDesc* layout = photo ? photo->rootDesc() : nullptr;
    // Only a deeper photo with a known format replaces the base's choice, and the pixel and
    // storage formats are then taken from it together.
    if (layout && layout->pixelFormat() != KXGPUFormat::Unknown && layout->depth() > desc.depth()) {
        desc.setPixelFormat(layout->pixelFormat());
        desc.setStorageFormat(layout->storageFormat());
    }
    return desc;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSky::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    const _KXRectF e = input->extent();
    const bool active = mForeground ? needsForeground() : opacity() > 0;
    bool textured = false;
    // A sky image set on the filter takes the place of the texture and skips the blur and the
    // levelling below.
    if (active && mSkyImage) {
        setInputImageAtIndex(1, mSkyImage.get());
        textured = true;
    } else if (active) {
        updateTextureImage();
        KXSharedPtrCpp<KXCoreImage> t = mTexture.shared();
        if (t && blurAmount() > 0) {
            KXCoreFilterMotionBlur blur;
            blur.setInputImage(t.get());
            // The blur length follows the photo's width: an amount of 0.5 on a width of 4000 gives
            // 200. If the blur yields no image, the sharp texture is kept.
            blur.setDistance(int(blurAmount() * e.width * 0.1f));
            blur.setAngle(blurAngle());
            if (KXSharedPtrCpp<KXCoreImage> blurred = blur.outputImage())
                t = blurred;
        }
        if (t && level() != 0) {
            const _KXRectF extent = t->extent();
            const double a = std::abs(double(level())) * (std::numbers::pi / 180);
            // Rotated by a, a rectangle of width W and height H takes up W sin a + H cos a of
            // height, and s shrinks it until that equals H. A 2000 by 1000 texture at 10 degrees
            // gives about 0.75, so a centred crop of about 1501 by 751 leaves out the empty
            // corners.
            const double s = extent.height / (extent.width * std::sin(a) + extent.height * std::cos(a));
            const _KXPointF c = KXRectFCenter(extent);
            KXCoreFilterRotationTransform rotation;
            rotation.setAngle(float(level()));
            rotation.setInputImage(t.get());
            KXCoreFilterCrop crop;
            crop.setCropRect({float(c.x - s * extent.width / 2), float(c.y - s * extent.height / 2),
                              float(s * extent.width), float(s * extent.height)});
            // The rotated image is used only once it has been cropped; if either step fails, the
            // unrotated texture stays in place.
            if (KXSharedPtrCpp<KXCoreImage> rotated = rotation.outputImage()) {
                crop.setInputImage(rotated.get());
                if (KXSharedPtrCpp<KXCoreImage> cropped = crop.outputImage())
                    t = cropped;
            }
        }
        if (t) {
            setInputImageAtIndex(1, t.get());
            textured = true;
        }
    }
    // Without a sky the photo passes unchanged, and the filter says why.
    noteMissing(active && !textured && !mSkyImage ? "its sky texture, which isn't installed" : nullptr);
    if (!textured && !mSkyImage)
        return input;
    // The masks are wired for the foreground alone. A mask that applyLayerTransform() has prepared
    // goes before the plain one.
    if (mForeground) {
        if (mSkyMask)
            setInputImageAtIndex(2, mSkyMask.get());
        if (mTransformedMask) {
            setInputImageAtIndex(3, mTransformedMask.get());
        } else if (mReflectionMask) {
            // The scale factor is set on a copy, because the mask filter may be shared with the
            // caller and with copies of this filter.
            const KXSharedPtrCpp<KXCoreFilter> mask = mReflectionMask->makeCopy();
            mask->setScaleFactor(scaleFactor());
            if (KXSharedPtrCpp<KXCoreImage> image = mask->outputImage())
                setInputImageAtIndex(3, image.get());
        }
    }
    // The result keeps the photo's extent, however far the placed texture reaches beyond it.
    return KXCoreImage::imageFromKXCoreFilter(this, e);
}

// Renders the reflection mask through the layer's transform and keeps the result for
// outputImage(), so it has to run first to have an effect. It does nothing without a controller, a
// reflection mask or the foreground role.
void KXCoreFilterSky::applyLayerTransform(KXCoreStackCreateImageParams& params, IKXCoreStackCtrlr* ctrlr)
{
    if (!ctrlr || !mForeground || !mReflectionMask)
        return;
    const KXSharedPtrCpp<KXCoreFilter> mask = mReflectionMask->makeCopy();
    mask->setScaleFactor(scaleFactor());
    const KXSharedPtrCpp<KXCoreImage> image = mask->outputImage();
    KXCoreImage* transformed = nullptr;
    const int status = ctrlr->createImageWithTransform(params, image.get(), transformed);
    // Adopted before the status is checked, so the early return can't leave the image without an
    // owner. On an error mTransformedMask keeps its earlier value.
    KXSharedPtrCpp<KXCoreImage> result = KXAdopt(transformed);
    if (status != kKXNoError) {
        KX_LOGGED(status);
        return;
    }
    mTransformedMask = std::move(result);
}

void KXCoreFilterSky::copy(const KXCoreFilter* from)
{
    // These members are not parameters, so a new one has to be added here or copies lose it. The
    // masks and the sky image are shared with the source, not duplicated.
    if (const auto* source = copyBase(from)) {
        mTexture = source->mTexture;
        mReflectionMask = source->mReflectionMask;
        mTransformedMask = source->mTransformedMask;
        mSkyMask = source->mSkyMask;
        mSkyImage = source->mSkyImage;
        mAvgSkyColor = source->mAvgSkyColor;
        mForeground = source->mForeground;
    }
}

std::string KXCoreFilterSky::description() const
{
    const _KXRectF e = inputExtent(0);
    return KXUtilsFormat("Sky filter<%p, opacity:%.2f, warmth:%.2f, brightness:%.2f, scale:%.2f, inputImage:<%p, "
                         "extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, opacity(), warmth(), brightness(), scale(), static_cast<void*>(inputImage()), e.x, e.y,
                         e.width, e.height);
}

_KXRectF KXCoreFilterSky::roiForRect(int index, _KXRectF rect) const
{
    const _KXRectF extent = inputExtent(index);
    // The photo and the masks lie in the output's own coordinates, so they need just the requested
    // area. The texture is moved and scaled, so its area is found through the inverse transform.
    if (index != 1)
        return KXRectFIntersect(rect, extent);
    return KXCoreEffectTexture::regionForRect(KXAffineTransformInvert(textureTransform()), rect, extent);
}

int KXCoreFilterSky::inputImageCountForRender(KXGPUDeviceType engine) const
{
    // The fixed count covers the photo, the sky and both masks, whether or not the masks are set.
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 4;
}

KXCoreImage* KXCoreFilterSky::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    // The photo stands in for an unset input on devices that need every slot bound. setUniforms()
    // looks at the real inputs, so the flags for the two masks stay false.
    if (!input && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

int KXCoreFilterSky::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // The index is ignored: the photo, the sky and the masks share one sampler setup.
    return KXCoreEffectTexture::setTextureSampler(sampler);
}

// Gathers the values that setUniforms() and lightPhoto() share, with the horizon and the distance
// in the photo's own units, so that both renderers light alike.
KXEffectsSkyParams KXCoreFilterSky::skyParams() const
{
    const _KXRectF e = inputExtent(0);
    const KXAffineTransform m = textureTransform();
    const float h = horizon();
    KXEffectsSkyParams p;
    p.mode = kernelBlend(blendMode());
    // The inverse of the scale, with 0 standing for a scale that can't be inverted.
    p.textureScale = {m.a != 0 ? 1 / m.a : 0, m.d != 0 ? 1 / m.d : 0};
    p.textureShift = {m.tx, m.ty};
    p.skyRect = inputExtent(1);
    p.opacity = mForeground ? reflectionAmount() : opacity();
    p.hsb = {warmth(), haze(), brightness()};
    // As a y coordinate that grows downwards: a horizon of 0.4 on a photo 3000 high, starting at
    // 0, lies at 1800. The horizon shift is left out, since it moves the texture and not the line
    // where the lighting begins.
    p.horizon = e.y + e.height - h * e.height;
    // At a horizon of 0 the fade would be no distance at all, and the kernel would divide by it.
    p.distance = std::max(lightingDistanceMapped() * h * e.height, 1.0f);
    // std::max returns its first argument when that is NaN, and it lets infinity through as well,
    // so both are caught here.
    if (!std::isfinite(p.distance))
        p.distance = 1;
    // featherSky() holds the same two heights and the same top-only rule for the CPU, and
    // coversWhole() relies on the smaller height; they have to change together.
    p.featherHeight = mForeground ? 0.05f : 0.001f;
    p.featherTopOnly = mForeground && fillReflection() ? 1 : 0;
    p.lightingColor = lightingColor();
    // 0 multiplies and 1 screens; the kernel weighs any other mode between the two steps, and the CPU refuses it.
    p.lightingMode = float(lightingMode());
    // The lighting belongs to the foreground role, so for the plain sky both amounts are 0 and the
    // photo keeps its tones.
    p.lightingAmount = mForeground ? lightingAmount() : 0;
    p.lightingEdges = mForeground ? lightingEdges() : 0;
    p.lightingEdgesStrength = 2;
    return p;
}

void KXCoreFilterSky::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsSkyParams p = skyParams();
    const KXCoreImage* photo = inputImageAtIndex(0);
    const KXCoreImage* texture = inputImageAtIndex(1);
    const _KXRectF t0 = photo ? photo->textureExtent() : _KXRectF {};
    const _KXRectF t1 = texture ? texture->textureExtent() : _KXRectF {};
    const _KXRectF sky = inputExtent(1);
    // From the photo's texture coordinates to the sky texture's: the photo's texture placed in the texture's frame.
    // The bounding rectangle carries no mirroring, so the flips are given back to it.
    _KXPointF origin {0, 0};
    _KXPointF size {1, 1};
    if (!KXRectFEmpty(t0) && !KXRectFEmpty(t1)) {
        const _KXRectF r = KXAffineTransformTransformRectF(KXAffineTransformInvert(textureTransform()), t0);
        // Expressed as shares of the texture's extent: a photo area that starts 400 into a texture
        // 2000 wide and spans 1000 gets an origin of 0.2 and a size of 0.5.
        origin = {(r.x - t1.x) / t1.width, (r.y - t1.y) / t1.height};
        size = {r.width / t1.width, r.height / t1.height};
    }
    // An origin of 0.2 and a size of 0.5 become 0.7 and -0.5: the same span, run through from its
    // other end. The vertical case below matches the negative scale that textureTransform() gives
    // the reflection.
    if (flipHorizontal()) {
        origin.x += size.x;
        size.x = -size.x;
    }
    if (mForeground) {
        origin.y += size.y;
        size.y = -size.y;
    }
    _KXPointF skyOrigin {0, 0};
    _KXPointF skySize {1, 1};
    if (!KXRectFEmpty(sky)) {
        // The texture may hold only part of the sky, and these place it within the whole: one that
        // holds the right half gets an x origin of 0.5 and a width of 0.5.
        skyOrigin = {(t1.x - sky.x) / sky.width, (t1.y - sky.y) / sky.height};
        skySize = {t1.width / sky.width, t1.height / sky.height};
    }
    KXFilterUniforms vertex = uniforms.vertexStage();
    vertex.set("uOrigin", origin);
    vertex.set("uSize", size);
    vertex.set("uSkyOrigin", skyOrigin);
    vertex.set("uSkySize", skySize);
    // A height of 1 keeps the two divisions below defined when there is no photo texture.
    const float height = KXRectFEmpty(t0) ? 1 : t0.height;
    uniforms.set("uOpacity", p.opacity);
    uniforms.set("uHSB", p.hsb);
    uniforms.set("uLightingAmount", p.lightingAmount);
    uniforms.set("uLightingEdges", p.lightingEdges);
    uniforms.set("uLightingEdgesStrength", p.lightingEdgesStrength);
    uniforms.set("uLightingMode", p.lightingMode);
    uniforms.set("uLightingColor", p.lightingColor);
    // Relative to the photo's texture, which may be only a part of the photo: for a texture from
    // 1000 to 3000, a horizon at 1800 becomes 0.4 and a distance of 600 becomes 0.3.
    uniforms.set("uHorizon", (p.horizon - t0.y) / height);
    uniforms.set("uDistance", p.distance / height);
    uniforms.set("uFeatherHeight", p.featherHeight);
    uniforms.set("uFeatherTopOnly", p.featherTopOnly);
    uniforms.set("uHasSkyMask", inputImageAtIndex(2) != nullptr);
    uniforms.set("uHasMaskImage", inputImageAtIndex(3) != nullptr);
    // A mask's texture covers another part of the image than the photo's, and may be of another resolution.
    const auto place = [&](int index) -> _KXVec4F {
        const KXCoreImage* mask = inputImageAtIndex(index);
        const _KXRectF t = mask ? mask->textureExtent() : _KXRectF {};
        // An empty rectangle would put a zero in the divisors or give the mask no size, so the
        // mask is taken to cover just what the photo's texture covers.
        if (KXRectFEmpty(t) || KXRectFEmpty(t0))
            return {0, 0, 1, 1};
        return {(t.x - t0.x) / t0.width, (t.y - t0.y) / t0.height, t.width / t0.width, t.height / t0.height};
    };
    uniforms.set("uSkyMaskPlace", place(2));
    uniforms.set("uMaskPlace", place(3));
}

// Fades the alpha of the placed texture towards its top and bottom edges. It must get the
// transform that placed the texture, since it follows each pixel back through the inverse to find
// its height in the texture.
int KXCoreFilterSky::featherSky(__KXImage* destination, _KXRect area, _KXRectF textureExtent,
                                const KXAffineTransform& transform) const
{
    // Without an alpha channel there is nothing to fade.
    if (!KXImageGetTransparency(destination))
        return kKXNoError;
    if (KXRectFEmpty(textureExtent))
        return kKXNoError;
    // The kernel's fade, over 5 % of the texture's height in the reflection and over a thousandth of it in the sky:
    // the sky's edges are practically hard, yet a texture placed a few thousand pixels high still fades over the row
    // or two at each edge, on screen as in the export. It is weighed at each pixel's centre, as the kernel weighs it.
    const float height = mForeground ? 0.05f : 0.001f;
    const bool topOnly = mForeground && fillReflection();
    const KXAffineTransform back = KXAffineTransformInvert(transform);
    const auto fade = [height](float e) {
        // A smooth step from 0 at the edge to 1 at the given height: with a height of 0.05, a
        // place 0.0125 inside gives c = 0.25 and a fade of about 0.16, and one 0.025 inside gives
        // 0.5.
        const float c = std::min(std::max(e, 0.0f), height) / height;
        return c * c * (3 - 2 * c);
    };
    return KXEffectsMapPixels(
        destination, area, nullptr,
        [&](glm::ivec2 place, KXPixel pixel) {
            const _KXPointF p = KXAffineTransformTransformPointF(back, {float(place.x) + 0.5f, float(place.y) + 0.5f});
            const float v = (p.y - textureExtent.y) / textureExtent.height;
            // The reflection is upside down, so the texture's bottom, where v nears 1, lies at the
            // horizon. With the fill on, that edge alone fades and the far one stays at full
            // strength.
            pixel.a *= topOnly ? fade(1 - v) : fade(v) * fade(1 - v);
            return pixel;
        },
        destination);
}

// Swaps the caller's photo for a lit copy that covers just the area. The swap is the last step, so
// after an error the caller still holds the photo it passed in.
int KXCoreFilterSky::lightPhoto(KXSharedPtrC<__KXImage>& photo, _KXRect area, const __KXImage* skyMask) const
{
    const float amount = lightingAmount();
    const float edges = lightingEdges();
    // Written as a negated comparison so that a NaN amount also counts as nothing to light.
    if (!(amount > 0) && !(edges > 0))
        return kKXNoError;
    const bool screen = lightingMode() == 1;
    const KXEffectsSkyParams p = skyParams();
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(photo, &params));
    // The copy takes the photo's format but only the area's bounds, which limits the memory to
    // what is drawn.
    params.bounds = area;
    KXSharedPtrC<__KXImage> lit;
    KX_TRY(KXImageCreateWithParams3(params, lit.out()));
    KX_TRY(KXImageBlit(photo, area, lit, area));
    const KXEffectsInput sky = KXEffectsInput::clampedToEdge(skyMask);
    const glm::vec3 color(p.lightingColor.x, p.lightingColor.y, p.lightingColor.z);
    KX_TRY(KXEffectsMapPixels(
        lit, area, nullptr,
        [&](glm::ivec2 place, KXPixel pixel) {
            // Full at and above the horizon line, nothing the distance below it, as the kernel fades it.
            const glm::vec2 centre = glm::vec2(place) + 0.5f;
            const float f = std::clamp(1 - (centre.y - p.horizon) / p.distance, 0.0f, 1.0f);
            // Without a sky mask there are no sky edges to light.
            const float m = skyMask ? sky.sample(centre).r : 0.0f;
            // The edge light reaches full strength where the mask is 0.5; the factor 2 repeats
            // lightingEdgesStrength in skyParams(). With an amount of 0.3, edges of 0.4 and a mask
            // of 0.5, halfway down the fade, the weight is 0.5 * 0.4 = 0.2.
            const float w = f * std::max(amount, edges * std::min(1.0f, 2 * m));
            const glm::vec3 c(pixel);
            // For a tone of 0.5 and a light of 0.4, screening gives 0.7 and multiplying 0.2. The
            // weight then mixes this with the untouched tone, and the alpha is kept.
            const glm::vec3 out = screen ? c + color - c * color : c * color;
            return KXPixel(out * w + c * (1 - w), pixel.a);
        },
        lit.get()));
    photo = std::move(lit);
    return kKXNoError;
}

int KXCoreFilterSky::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    // Held in a local pointer because lightPhoto() may replace it; the filter's own input stays as
    // it is.
    KXSharedPtrC<__KXImage> photo = KXRetainC(inputPixels(0));
    const __KXImage* texture = inputPixels(1);
    const __KXImage* skyMask = inputImageAtIndex(2) ? inputPixels(2) : nullptr;
    const __KXImage* mask = inputImageAtIndex(3) ? inputPixels(3) : nullptr;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    const KXBlendMode mode = blendMode();
    const float amount = mForeground ? reflectionAmount() : opacity();
    const KXAffineTransform m = textureTransform();

    // The texture is placed and adjusted in floats, with an alpha of its own, and meets the photo in the composite
    // alone: an 8-bit destination would round it at every step, and one without alpha would lose its edges.
    KXSharedPtrC<__KXImage> layer;
    KX_TRY(KXImageCreateWithParams2(area, 32, 4, kKXColorSpaceTypeRGB, 1, {}, layer.out()));
    // The foreground can be active for its lighting alone. The texture then needs no placing, as
    // the blend below gives the layer an opacity of 0.
    if (amount > 0) {
        KX_TRY(KXEffectsTransformImage(texture, layer, &area, m));
        // The fade needs the placed layer and the same transform, so it comes directly after the
        // placing.
        KX_TRY(featherSky(layer, area, inputExtent(1), m));
    }
    if (warmth() != 0)
        KX_TRY(KXEffectsTemperatureTintAndSaturation(layer, layer, &area, warmth(), 0, 0));
    if (brightness() != 0 || haze() != 0)
        KX_TRY(KXEffectsBrightnessHazeSaturation(layer, layer, &area, brightness(), haze(), 0));
    if (mForeground) {
        // Checked ahead of lightPhoto(), which would treat any mode other than 1 as multiplying.
        KX_REQUIRE(lightingMode() == 0 || lightingMode() == 1, kKXErrGeneric);
        KX_TRY(lightPhoto(photo, area, skyMask));
    }
    // An opaque texture at full opacity that covers the whole area hides the photo, so a plain
    // copy gives what the blend would. The foreground is excluded because its lit photo has to
    // show through.
    if (!mForeground && amount >= 1 && mode == kKXBlendModeNormal && !KXImageGetTransparency(texture)
        && coversWhole(area, m))
        return KX_LOGGED(KXEffectsCopyImage(layer, destination, &area));
    // The layer goes over the photo with the effective amount and the optional reflection mask;
    // the photo itself counts in full.
    return KX_LOGGED(KXEffectsBlendImagesWithOpacitiesAndMasks(layer.get(), amount, mask, photo.get(), 1, nullptr,
                                                               destination, &area, mode));
}

bool KXCoreFilterSky::coversWhole(_KXRect area, const KXAffineTransform& transform) const
{
    // Every pixel centre of the area must land on the texture, clear of the rows that the sky's fade touches.
    const _KXRectF t = inputExtent(1);
    // The rectangle runs from the first pixel's centre to the last one's: an area 100 wide
    // starting at 0 spans 0.5 to 99.5, hence the width less 1.
    const _KXRectF centres = KXAffineTransformTransformRectF(
        KXAffineTransformInvert(transform),
        {float(area.x) + 0.5f, float(area.y) + 0.5f, float(area.width - 1), float(area.height - 1)});
    // The sky's fade height from featherSky(): one row for a texture 1000 high. The caller
    // excludes the reflection, so its wider fade plays no part.
    const float fade = 0.001f * t.height;
    return !KXRectFEmpty(t) && centres.x >= t.x && centres.x + centres.width < t.x + t.width && centres.y >= t.y + fade
        && centres.y + centres.height <= t.y + t.height - fade;
}

int KXCoreFilterSky::createInfo(CFMutableDictionaryPtr& info) const
{
    KX_TRY(KXCoreFilter::createInfo(info));
    // loadInfo() builds a mask whenever it finds this key, so the key may stand in the dictionary
    // only while there is a mask.
    info->remove(kKXSkyReflectionMask);
    if (mReflectionMask) {
        CFMutableDictionaryPtr mask;
        KX_TRY(mReflectionMask->createInfo(mask));
        info->set(kKXSkyReflectionMask, mask);
    }
    return kKXNoError;
}

int KXCoreFilterSky::loadInfo(CFDictionaryRef info)
{
    // Read before the base loads, since that may replace the parameters. If the archive names no
    // horizon, the current line is put back afterwards: 0.4 stays 0.4. The mask method is kept in
    // the same way.
    const std::optional<float> keptHorizon
        = info->contains(kKXSkyHorizon) ? std::nullopt : std::optional<float>(horizon());
    const std::optional<int> keptMethod
        = info->contains(kKXSkyMaskMethod) ? std::nullopt : std::optional<int>(paramInt(kKXSkyMaskMethod));
    KX_TRY(KXCoreFilter::loadInfo(info));
    if (keptHorizon)
        setHorizon(*keptHorizon);
    if (keptMethod)
        setParamInt(kKXSkyMaskMethod, *keptMethod);
    // From here on, a parameter gets a value only if it is still unset after the load, so what the
    // archive holds is not overwritten.
    if (!hasParam(kKXSkyReflectionShift))
        setReflectionShift(0);
    // An archive from before the fill option was written without it.
    if (!hasParam(kKXSkyFillReflection))
        setFillReflection(false);
    if (!hasParam(kKXSkyLevel))
        setLevel(0);
    if (!hasParam(kKXSkyLightingEdges))
        setLightingEdges(lightingAmount());
    if (!hasParam(kKXSkyMaskMethod))
        setMaskMethod(defaultMaskMethod());
    // The counterpart of the nested dictionary in createInfo(): a fresh raster filter is filled
    // from it and then takes the place of the current mask.
    if (const CFDictionaryRef mask = info->get<CFDictionaryRef>(kKXSkyReflectionMask)) {
        auto raster = KXMakeShared<KXCoreFilterRasterImage>();
        raster->loadInfo(mask);
        mReflectionMask = raster;
    }
    return kKXNoError;
}

void KXCoreFilterSky::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    const KXCoreEffectTextureKind kind {.small = supportTypeSmall(), .large = supportTypeLarge()};
    // Works from the stored names alone, so the assets can be listed before the texture has been
    // resolved.
    if (hasParam(kKXSkyTextureName))
        KXCoreEffectTexture::appendAssets(kind, categoryName(), isUserTexture(), textureName(), assets);
}
