/*
 * Lays a texture over a photo, with a GPU and a CPU path. `outputImage` resolves the texture from
 * its category and name, sets it as input 1 and wraps the filter in an image of the photo's
 * extent; the other overrides then supply the kernel, the regions read and the values for each
 * path. Both paths take their geometry from `placement` and the cover functions of
 * `KXCoreEffectTexture`, and repeat the same colour values, so a change to one path has to be made
 * in the other. The geometry reads the extent of input 1, which therefore has to be set first.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterTexturizer.h"

#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXFilterUniforms.h"

#include <cmath>

// Lets a subclass build its own definition from the same parameters with another starting mode and
// texture. `category` and `texture` are read as UTF-8. Opacity starts at 0.8, so a new filter
// shows its texture; its identity is 0, the value at which `outputImage` hands back the photo.
std::vector<KXFilterParam> KXCoreFilterTexturizer::parameterTable(int mode, const char* category, const char* texture)
{
    return {
        intParam(kKXTexturizerMode, "Mode", {.initial = mode, .identity = 0, .min = 0, .max = 4}),
        floatParam(kKXTexturizerOpacity, "Opacity", {.initial = 0.8f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXTexturizerHue, "Hue", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXTexturizerSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXTexturizerBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        boolParam(kKXTexturizerTextureColorize, "Colorize", {.initial = false, .identity = false}),
        typedParam<_KXVec3F>(kKXTexturizerColorizeColor, "Colorize Color", "KXVec3F",
                             {.initial = _KXVec3F {1, 0, 0}, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}}),
        floatParam(kKXTexturizerColorizeAmount, "Colorize Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
        boolParam(kKXTexturizerTextureInvert, "Invert", {.initial = false, .identity = false}),
        floatParam(kKXTexturizerScale, "Scale", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXTexturizerRotation, "Rotation", {.initial = 0, .identity = 0, .min = -2, .max = 2}),
        boolParam(kKXTexturizerFlipVertical, "Flip Vertical", {.initial = false, .identity = false}),
        boolParam(kKXTexturizerFlipHorizontal, "Flip Horizontal", {.initial = false, .identity = false}),
        boolParam(kKXTexturizerFitToCanvas, "Fit to Canvas", {.initial = false, .identity = false}),
        typedParam<_KXPointF>(kKXTexturizerCenter, "Center", "KXPointF", {.initial = _KXPointF {0.5f, 0.5f}}),
        boolParam(kKXTexturizerUserTexture, "Is User", {.initial = false, .identity = false}),
        stringParam(kKXTexturizerCategoryName, "Category Name",
                    {.initial = QString::fromUtf8(category), .identity = QString()}),
        stringParam(kKXTexturizerTextureName, "Texture Name",
                    {.initial = QString::fromUtf8(texture), .identity = QString()}),
    };
}

// Gives no fragment kernel, because `fragmentKernel` picks one by the blend. The 1 is an index
// into `kModes`: soft light.
const KXFilterDefinition KXCoreFilterTexturizer::kDefinition {
    .className = "KXCoreFilterTexturizer",
    .displayName = "Texturizer",
    .name = "Texturizer",
    .title = "Texturizer",
    .params = parameterTable(1, "Walls", "Cool Concrete.jpg"),
    .vertex = KX_KERNEL(Texturizer_vert),
};

KX_REGISTER_FILTER(KXCoreFilterTexturizer);

namespace {

/// The blend of each mode, by the value of its parameter.
constexpr KXBlendMode kModes[] = {
    kKXBlendModeOverlay, kKXBlendModeSoftLight, kKXBlendModeScreen, kKXBlendModeMultiply, kKXBlendModeNormal,
};

} // namespace

KXCoreFilterTexturizer::KXCoreFilterTexturizer() = default;
KXCoreFilterTexturizer::~KXCoreFilterTexturizer() = default;

// Mode 3 gives multiply; a stored 9 is held to 4 and gives normal, a stored -2 is held to 0 and
// gives overlay. The kernel, the name and the CPU parameters all take the blend from here, so they
// agree even on a mode out of range.
KXBlendMode KXCoreFilterTexturizer::blendMode() const
{
    // A mode from an archive is held to the table.
    return kModes[std::clamp(mode(), 0, int(std::size(kModes)) - 1)];
}

void KXCoreFilterTexturizer::setTextureImage(__KXImage* image)
{
    // The temporary shared pointer lives until the end of the statement, so the raw pointer stays
    // valid throughout `set`. A null image is passed on as null, not wrapped.
    mTexture.set(image ? KXCoreImage::imageFromKXImage(image).get() : nullptr);
}

void KXCoreFilterTexturizer::setTextureImage(CFStringRef category, bool user, CFStringRef name)
{
    // The photo's extent goes into the lookup beside the small and large support types, so input 0
    // has to be set before this call.
    mTexture.resolve({.small = supportTypeSmall(), .large = supportTypeLarge()}, inputExtent(0), category, user, name);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterTexturizer::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    // Written as a negation so that a NaN opacity, like zero or a negative one, also returns the
    // photo untouched, before any texture is looked up.
    if (!(opacity() > 0))
        return input;
    // Resolved again on each call, so a changed name, category or photo extent is taken up by the
    // next output.
    setTextureImage(categoryName(), isUserTexture(), textureName());
    // Without its texture the photo passes unchanged, and the filter says why.
    noteMissing(mTexture.image() ? nullptr : "its texture, which isn't installed");
    if (!mTexture.image())
        return input;
    // Has to come before the image is made: the cover transform and the regions are computed from
    // the extent of input 1. The output keeps the photo's extent, whatever the size of the
    // texture.
    setInputImageAtIndex(1, mTexture.image());
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

// The texture holder isn't a parameter, so it is assigned here by hand, and only if `copyBase`
// yields a source.
void KXCoreFilterTexturizer::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from))
        mTexture = source->mTexture;
}

std::string KXCoreFilterTexturizer::name() const
{
    std::string text = KXCoreFilter::name() + "-";
    // The blend's code is appended as four characters, lowest byte first: 0x64636261 would add
    // "abcd". Filters with different blends, and so different kernels, thereby get different
    // names.
    const uint32_t code = blendMode();
    for (int shift = 0; shift < 32; shift += 8)
        text += char((code >> shift) & 0xff);
    return text;
}

std::string KXCoreFilterTexturizer::description() const
{
    // The mode is printed as stored, not as clamped by `blendMode`, so an out-of-range value
    // remains visible.
    const _KXRectF e = inputExtent(0);
    return KXUtilsFormat("Texturizer filter<%p, mode:%d, opacity:%.2f, hue:%.2f, saturation:%.2f, brightness:%.2f, "
                         "scale:%.2f, rotation:%d, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, mode(), opacity(), hue(), saturation(), brightness(), scale(), rotation(),
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

const KXKernel* KXCoreFilterTexturizer::fragmentKernel() const
{
    switch (blendMode()) {
    case kKXBlendModeOverlay: return KX_KERNEL(TexturizerOverlay_frag);
    case kKXBlendModeScreen: return KX_KERNEL(TexturizerScreen_frag);
    case kKXBlendModeMultiply: return KX_KERNEL(TexturizerMultiply_frag);
    case kKXBlendModeNormal: return KX_KERNEL(TexturizerNormal_frag);
    // Soft light is the one entry of `kModes` without a case of its own. A blend added to that
    // table needs a case here, or it would be drawn as soft light.
    default: return KX_KERNEL(TexturizerSoftLight_frag);
    }
}

void KXCoreFilterTexturizer::placement(_KXRectF& rect, KXAffineTransform& crop) const
{
    _KXPointF centre;
    calcCropTransform(rect, centre, crop, fitToCanvas());
    // An empty rectangle can't be covered, so the whole photo takes its place. The crop is reset
    // with it, since a transform belonging to another frame would misplace the texture.
    if (KXRectFEmpty(rect)) {
        rect = inputExtent(0);
        crop = KXAffineTransformIdentity();
    }
}

KXAffineTransform KXCoreFilterTexturizer::photoToTexture() const
{
    _KXRectF rect;
    KXAffineTransform crop;
    placement(rect, crop);
    const KXAffineTransform cover = KXCoreEffectTexture::coverTransform(
        rect, inputExtent(1), rotation(), autoRotate(), scale(), flipHorizontal(), flipVertical(), center());
    // When `placement` falls back to the photo, the crop is the identity and so is its inverse,
    // which leaves the cover transform alone.
    return KXAffineTransformConcat(cover, KXAffineTransformInvert(crop));
}

// Derived by inversion, so the two directions can't drift apart. `roiForRect` and `renderParams`
// call `photoToTexture` directly, so an override of this method doesn't reach them.
KXAffineTransform KXCoreFilterTexturizer::textureTransform() const
{
    return KXAffineTransformInvert(photoToTexture());
}

_KXRectF KXCoreFilterTexturizer::roiForRect(int index, _KXRectF rect) const
{
    const _KXRectF extent = inputExtent(index);
    if (index != 1)
        return KXRectFIntersect(rect, extent);
    // `rect` is in the photo's coordinates, so for the texture it is first carried into the
    // texture's own, then cut to the pixels that exist there.
    return KXRectFIntersect(KXAffineTransformTransformRectF(photoToTexture(), rect), extent);
}

// The index is ignored: photo and texture are sampled with the same attributes.
int KXCoreFilterTexturizer::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    return KXCoreEffectTexture::setTextureSampler(sampler);
}

KXEffectsTexturizeParams KXCoreFilterTexturizer::renderParams() const
{
    return {
        .toTexture = photoToTexture(),
        .mode = blendMode(),
        .opacity = opacity(),
        .hsb = {hue(), saturation(), brightness()},
        .colorizeColor = colorizeColor(),
        .colorizeAmount = colorize() ? colorizeAmount() : 0,
        .invert = invert(),
        .fill = fillTexture(),
    };
}

void KXCoreFilterTexturizer::setUniforms(KXFilterUniforms& uniforms) const
{
    _KXRectF rect;
    KXAffineTransform crop;
    placement(rect, crop);
    // The matrix has no translation, so the centre is passed separately below; the CPU path gets
    // both in one transform.
    const _KXMatrix2x2F trans = KXCoreEffectTexture::coverMatrix(rect, inputExtent(1), rotation(), autoRotate(),
                                                                 scale(), flipHorizontal(), flipVertical());
    const _KXPointF centre = center();
    KXFilterUniforms vertex = uniforms.vertexStage();
    KXCoreEffectTexture::setPlacementUniforms(vertex, rect, crop, trans, &centre, inputImageAtIndex(1));
    // The blend isn't among the uniforms, as the chosen kernel already embodies it. Switches are
    // sent as 1 or 0.
    uniforms.set("uOpacity", opacity());
    uniforms.set("uHSB", _KXVec3F {hue(), saturation(), brightness()});
    uniforms.set("uColorizeColor", colorizeColor());
    uniforms.set("uColorizeAmount", colorize() ? colorizeAmount() : 0.0f);
    uniforms.set("uInvert", invert() ? 1.0f : 0.0f);
    uniforms.set("uFill", fillTexture() ? 1.0f : 0.0f);
}

int KXCoreFilterTexturizer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Both images need pixels. Input 1 is set by `outputImage`, so applying the filter without it
    // ends here with an error.
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsTexturize(inputPixels(0), inputPixels(1), destination, &integerRect, renderParams(), nullptr));
}

int KXCoreFilterTexturizer::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    // Info without these two keys gets the values that the parameter table starts with: no canvas
    // fitting and a centre of (0.5, 0.5).
    if (!hasParam(kKXTexturizerFitToCanvas))
        setFitToCanvas(false);
    if (!hasParam(kKXTexturizerCenter))
        setCenter({0.5f, 0.5f});
    return kKXNoError;
}

void KXCoreFilterTexturizer::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    // Uses the same support types, category and name as the lookup in `setTextureImage`, so the
    // assets listed are those the filter will ask for. Without a name parameter nothing is added.
    if (hasParam(kKXTexturizerTextureName))
        KXCoreEffectTexture::appendAssets({.small = supportTypeSmall(), .large = supportTypeLarge()}, categoryName(),
                                          isUserTexture(), textureName(), assets);
}
