/*
 * Lays a weather texture over a photo and can add a fog on top. `outputImage` resolves the
 * texture, binds it as input 1 and wraps the filter in an image, which then feeds a separate photo
 * filter for the fog. When that image is drawn, `placement` supplies the geometry for the GPU
 * uniforms, the CPU pass and the region requests alike, so these have to stay in step.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterWeather.h"

#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXFilterUniforms.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"
#include "Platform/Effects/KXEffectsBlend.h"
#include "Platform/Effects/KXEffectsGeometry.h"

#include <cmath>

// At the initial values the texture layer is on at 0.8 and the fog is off. Rotation counts quarter
// turns, so -2 and 2 both mean half a turn, while the fog's rotation is in degrees.
const KXFilterDefinition KXCoreFilterWeather::kDefinition {
    .className = "KXCoreFilterWeather",
    .displayName = "Weather",
    .name = "Weather",
    .title = "Weather",
    .params = {
        floatParam(kKXWeatherOpacity, "Opacity", {.initial = 0.8f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXWeatherScale, "Scale", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        intParam(kKXWeatherRotation, "Rotation", {.initial = 0, .identity = 0, .min = -2, .max = 2}),
        boolParam(kKXWeatherFlipVertical, "Flip Vertical", {.initial = false, .identity = false}),
        boolParam(kKXWeatherFlipHorizontal, "Flip Horizontal", {.initial = false, .identity = false}),
        boolParam(kKXWeatherFitToCanvas, "Fit to Canvas", {.initial = false, .identity = false}),
        boolParam(kKXWeatherAutoRotate, "Auto Rotate", {.initial = false, .identity = false}),
        stringParam(kKXWeatherTextureName, "Texture Name", {.initial = QStringLiteral("None.jpg"), .identity = QString()}),
        floatParam(kKXWeatherFogAmount, "Fog Amount", {.initial = 0, .identity = 0, .min = 0, .max = 0.8f}),
        floatParam(kKXWeatherFogDistance, "Fog Distance", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXWeatherFogRotation, "Fog Rotation", {.initial = -90, .identity = 0, .min = -180, .max = 180}),
        floatParam(kKXWeatherFogTransition, "Fog Transition", {.initial = 0.15f, .identity = 0, .min = 0, .max = 1}),
    },
    // The borders' placement, without a centre of its own.
    .vertex = KX_KERNEL(Borders_vert),
    .fragment = KX_KERNEL(Weather_frag),
};

KX_REGISTER_FILTER(KXCoreFilterWeather);

KXCoreFilterWeather::KXCoreFilterWeather() = default;
KXCoreFilterWeather::~KXCoreFilterWeather() = default;

void KXCoreFilterWeather::setTextureImage(__KXImage* image)
{
    // A null image clears the texture. The wrapper made here is released at the end of this
    // statement, so `set` has to take its own reference during the call.
    mTexture.set(image ? KXCoreImage::imageFromKXImage(image).get() : nullptr);
}

void KXCoreFilterWeather::setTextureImage(CFStringRef category, bool user, CFStringRef name)
{
    // Both texture folders go along with the photo's extent, so input 0 must be set before this is
    // called.
    mTexture.resolve({.small = kKXProductSupportTexturesSmall, .large = kKXProductSupportTextures}, inputExtent(0),
                     category, user, name);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterWeather::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    KXSharedPtrCpp<KXCoreImage> current = input;
    // Clears the note of an earlier output first; at an opacity of 0 the code below wouldn't reset
    // it.
    noteMissing(nullptr);
    if (opacity() > 0) {
        // Runs on each output that shows the texture, so a changed name or photo extent is taken
        // up before the texture is bound.
        setTextureImage(categoryName(), false, textureName());
        // Without its texture only the fog is drawn, and the filter says what it lacks.
        noteMissing(mTexture.image() ? nullptr : "its texture, which isn't installed");
        if (mTexture.image()) {
            setInputImageAtIndex(1, mTexture.image());
            // The result keeps the photo's extent, whatever the size of the texture.
            current = KXCoreImage::imageFromKXCoreFilter(this, input->extent());
        }
    }
    // Written as a negated test so that a fog amount that is not a number also counts as no fog.
    if (!(fogAmount() > 0) || !current)
        return current;
    KXCoreFilterPhoto fog;
    // The fog is a filter of its own, so it needs this filter's scale and full-size rectangle to
    // place its gradient as part of the same render.
    fog.setScaleFactor(scaleFactor());
    fog.setFilteredImageRectAt100(filteredImageRectAt100());
    fog.setColor1Amount(fogAmount());
    fog.setColor1({1, 1, 1});
    // The second colour has no strength, so the veil runs from `fogAmount` down to nothing. Both
    // colours are white, so the transition brings in no other tint.
    fog.setColor2Amount(0);
    fog.setColor2({1, 1, 1});
    fog.setDistance(fogDistance());
    fog.setRotationAngle(fogRotation());
    fog.setTransitionAmount(fogTransition());
    fog.setBlendModeType(kPhotoFilterBlendNormal);
    fog.setGradientType(1);
    fog.setInputImage(current.get());
    return fog.outputImage();
}

void KXCoreFilterWeather::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from))
        mTexture = source->mTexture;
}

std::string KXCoreFilterWeather::description() const
{
    const _KXRectF e = inputExtent(0);
    return KXUtilsFormat("Weather filter<%p, opacity:%.2f, scale:%.2f, rotation:%d, inputImage:<%p, extent:(l:%.2f "
                         "t:%.2f w:%.2f h:%.2f)>>",
                         this, opacity(), scale(), rotation(), static_cast<void*>(inputImage()), e.x, e.y, e.width,
                         e.height);
}

void KXCoreFilterWeather::placement(_KXRectF& fit, KXAffineTransform& crop) const
{
    _KXPointF centre;
    calcCropTransform(fit, centre, crop, fitToCanvas());
    // An empty fit rectangle means there is no crop frame to use. The photo then becomes the
    // frame: one of 400 by 300 at the origin gives {0, 0, 400, 300} with an identity crop, and the
    // texture is fitted to that.
    if (KXRectFEmpty(fit)) {
        fit = inputExtent(0);
        crop = KXAffineTransformIdentity();
    }
}

KXAffineTransform KXCoreFilterWeather::photoToTexture() const
{
    _KXRectF fit;
    KXAffineTransform crop;
    placement(fit, crop);
    const KXAffineTransform cover = KXCoreEffectTexture::coverTransform(
        fit, inputExtent(1), rotation(), autoRotate(), scale(), flipHorizontal(), flipVertical(), {0.5f, 0.5f});
    // The cover is computed in the crop's frame, so the crop is undone to relate it to the photo's
    // own coordinates. With an identity crop the result is the cover alone.
    return KXAffineTransformConcat(cover, KXAffineTransformInvert(crop));
}

KXAffineTransform KXCoreFilterWeather::textureTransform() const
{
    // The CPU transform wants source to destination, that is texture to photo, while `roiForRect`
    // needs the opposite direction. Inverting one mapping keeps the two consistent.
    return KXAffineTransformInvert(photoToTexture());
}

_KXRectF KXCoreFilterWeather::roiForRect(int index, _KXRectF rect) const
{
    const _KXRectF extent = inputExtent(index);
    // The photo is read at the position being drawn, so its region is the same rectangle cut to
    // its extent.
    if (index != 1)
        return KXRectFIntersect(rect, extent);
    // The texture is sampled bilinearly: the texels around the mapped rectangle's edge are read too, so they are asked
    // for, or the GPU blends the region's edge with itself where the CPU reads the neighbours.
    return KXCoreEffectTexture::regionForRect(photoToTexture(), rect, extent);
}

int KXCoreFilterWeather::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    return KXCoreEffectTexture::setTextureSampler(sampler);
}

void KXCoreFilterWeather::setUniforms(KXFilterUniforms& uniforms) const
{
    _KXRectF fit;
    KXAffineTransform crop;
    placement(fit, crop);
    // These arguments must match those in `photoToTexture`; otherwise the GPU draws the texture
    // elsewhere than the CPU does, and outside the region that was requested.
    const _KXMatrix2x2F trans = KXCoreEffectTexture::coverMatrix(fit, inputExtent(1), rotation(), autoRotate(), scale(),
                                                                 flipHorizontal(), flipVertical());
    KXFilterUniforms vertex = uniforms.vertexStage();
    KXCoreEffectTexture::setPlacementUniforms(vertex, fit, crop, trans, nullptr, inputImageAtIndex(1));
    uniforms.set("uOpacity", opacity());
}

int KXCoreFilterWeather::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* photo = inputPixels(0);
    const __KXImage* texture = inputPixels(1);
    // Input 1 exists once `outputImage` has bound a texture; without it there is nothing to blend
    // and the pass fails.
    if (!photo || !texture)
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // Beyond the texture its edge repeats, as the kernel's clamp-to-edge sampler gives it where the scale shrinks it.
    KX_TRY(KXImageTransformImageWithMethodReplicatingEdges(texture, destination, area, textureTransform(),
                                                           kKXImageTransformBilinear));
    // The destination now holds the placed texture and serves as both upper layer and result, so
    // the transform has to come first. Screen can only brighten: photo 0.5 and texture 0.5 give 1
    // - 0.5 * 0.5 = 0.75 before opacity, and black texels leave the photo as it is.
    return KX_LOGGED(KXEffectsBlendImagesWithOpacitiesAndMasks(destination, opacity(), nullptr, photo, 1, nullptr,
                                                               destination, &area, blendMode()));
}

void KXCoreFilterWeather::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    // Uses the same folders, category and name as `outputImage`, so the asset listed is the one
    // looked up later. It is listed even at an opacity of 0, but not when the settings hold no
    // texture name.
    if (hasParam(kKXWeatherTextureName))
        KXCoreEffectTexture::appendAssets({.small = kKXProductSupportTexturesSmall, .large = kKXProductSupportTextures},
                                          categoryName(), false, textureName(), assets);
}
