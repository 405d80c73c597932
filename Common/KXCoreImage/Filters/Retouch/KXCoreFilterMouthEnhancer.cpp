/*
 * Turns a mouth into six stored points, draws soft masks from them and steers the teeth and lip
 * filters through those masks. The geometry exists twice: as parameters, which are loaded, edited
 * and rotated, and as mapped members, which the masks are drawn from. remapCoordinate carries the
 * first into the second, so it has to run after a change of geometry and before drawing.
 * outputImage builds a chain of image nodes starting at input 1 and blends the result over input
 * 0, while setUniforms and applyToCPUImage each serve one mask pass of that chain.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Retouch/IKXCorePortraitMapping.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEnhanceFeatures.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsPortrait.h"

#include <cmath>
#include <numbers>

const KXFilterDefinition KXCoreFilterMouthEnhancer::kDefinition {
    .className = "KXCoreFilterMouthEnhancer",
    .displayName = "MouthEnhancer",
    .name = "MouthEnhancer",
    .title = "MouthEnhancer",
    .params =
        {
            boolParam(kKXMouthEnhancerEnabled, "Enabled", {.initial = false, .min = false, .max = true}),
            floatParam(kKXMouthEnhancerWhitening, "Whitening", {.initial = 0.2f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXMouthEnhancerVibrance, "Vibrance", {.initial = 0.2f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXMouthEnhancerHue, "Hue", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXMouthEnhancerBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            hiddenParam(kKXMouthEnhancerFeather, 0.025f),
            hiddenParam(kKXMouthEnhancerFaceWidth, 0.0f),
            hiddenParam(kKXMouthEnhancerFaceAngle, 0.0f),
        },
    .fragment = KX_KERNEL(MouthEnhancer_frag),
};

KX_REGISTER_FILTER(KXCoreFilterMouthEnhancer);

KXCoreFilterMouthEnhancer::KXCoreFilterMouthEnhancer()
{
    // Writes all six points as zero and switches the mouth off, so a new filter counts as having
    // no face until setMouthRect or setMouth is called.
    resetMouth();
    setFaceWidth(0);
    setFaceAngle(0);
}

KXCoreFilterMouthEnhancer::~KXCoreFilterMouthEnhancer() = default;

// The order has to match MouthPoint and the kernel, because setMouthRect and remapCoordinate pair
// these keys with array slots by index alone.
std::array<CFStringRef, 6> KXCoreFilterMouthEnhancer::pointKeys() const
{
    return {kKXMouthEnhancerLeft,        kKXMouthEnhancerRight,    kKXMouthEnhancerUpperTop,
            kKXMouthEnhancerUpperBottom, kKXMouthEnhancerLowerTop, kKXMouthEnhancerLowerBottom};
}

void KXCoreFilterMouthEnhancer::setMouthRect(const _KXRectF& rect, float angle, float scale)
{
    std::array<_KXPointF, 6> points {};
    // With an empty rectangle the points stay zero and are still written below, so no coordinates
    // of an earlier face survive behind the disabled switch.
    const bool present = !KXRectFEmpty(rect);
    if (present) {
        const _KXRectF r = KXRectFScale(rect, scale);
        const _KXPointF c = KXRectFCenter(r);
        const float hw = r.width / 2;
        const float hh = r.height / 2;
        const double a = double(angle) * std::numbers::pi / 180;
        const float C = float(std::cos(a));
        const float S = float(std::sin(a));
        // The inner lip edges lie at 2/7 of the half height from the centre.
        const float k = 2.0f / 7;
        // y grows downwards, so a positive angle turns the mouth counterclockwise on screen. For a
        // scaled rectangle of 100 by 70 at angle 0, the corners lie 50 to either side of the
        // centre, the outer lip edges 35 above and below it, and the inner edges 2/7 of 35, which
        // is 10, above and below.
        points = {c + _KXPointF {-hw * C, hw * S},        c + _KXPointF {hw * C, -hw * S},
                  c + _KXPointF {-hh * S, -hh * C},       c + _KXPointF {-k * hh * S, -k * hh * C},
                  c + _KXPointF {k * hh * S, k * hh * C}, c + _KXPointF {hh * S, hh * C}};
    }
    setMouthEnabled(present);
    setMouthClosed(false);
    const std::array<CFStringRef, 6> keys = pointKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        setParamKXPointF(keys[i], points[i]);
}

// Estimates the lips from the corners alone, as fixed fractions of half the mouth's width. Corners
// 100 apart give h = 50, so the upper lip spans 5 to 17.5 above the line between them and the
// lower lip 5 to 15 below it. The stored face width is left alone.
void KXCoreFilterMouthEnhancer::setMouth(_KXPointF leftCorner, _KXPointF rightCorner, bool closed)
{
    const _KXPointF c = (leftCorner + rightCorner) * 0.5f;
    const float D = KXPointFDistance(leftCorner, rightCorner);
    // Coinciding corners have no direction, so the horizontal one is used instead of dividing by
    // zero; h is then 0 and all six points fall together.
    const _KXPointF u = D > 0 ? (rightCorner - leftCorner) * (1 / D) : _KXPointF {1, 0};
    // The unit vector at right angles to the mouth, pointing to the upper lip: for a level mouth u
    // is (1, 0) and n is (0, -1), which is up because y grows downwards.
    const _KXPointF n {u.y, -u.x};
    const float h = D / 2;
    setLeft(leftCorner);
    setRight(rightCorner);
    setUpperTop(c + n * (0.35f * h));
    setUpperBottom(c + n * (0.1f * h));
    setLowerTop(c - n * (0.1f * h));
    setLowerBottom(c - n * (0.3f * h));
    setMouthEnabled(true);
    setMouthClosed(closed);
}

void KXCoreFilterMouthEnhancer::removeMouth(CFMutableDictionaryRef params)
{
    if (!params)
        return;
    // This list also decides what ignoreOnCompare skips, so a new geometry key has to be added
    // here to be both removed and ignored.
    for (const CFStringRef key :
         {kKXMouthEnhancerMouthEnabled, kKXMouthEnhancerMouthClosed, kKXMouthEnhancerLeft, kKXMouthEnhancerRight,
          kKXMouthEnhancerUpperTop, kKXMouthEnhancerUpperBottom, kKXMouthEnhancerLowerTop, kKXMouthEnhancerLowerBottom,
          kKXMouthEnhancerFaceWidth, kKXMouthEnhancerFaceAngle})
        params->remove(key);
}

bool KXCoreFilterMouthEnhancer::ignoreOnCompare(CFStringRef key) const
{
    // Puts the key alone into a dictionary and lets removeMouth work on it: an empty result means
    // the key is mouth geometry. That way the list of geometry keys is kept in one place.
    CFMutableDictionaryPtr geometry = CFDictionary::make({{key, true}});
    removeMouth(geometry.get());
    return geometry->count() == 0;
}

int KXCoreFilterMouthEnhancer::rotate(const KXCoreRotateParams& params)
{
    for (const CFStringRef key : pointKeys())
        setParamKXPointF(key, params.mapPoint(paramKXPointF(key)));
    // Measures the width as the distance between two mapped points, so any shift or turn in the
    // mapping cancels out and only its scaling remains. A mapping that doubles sizes turns a width
    // of 300 into 600.
    setFaceWidth(KXPointFDistance(params.mapPoint({faceWidth(), 0}), params.mapPoint({0, 0})));
    return kKXNoError;
}

int KXCoreFilterMouthEnhancer::containerRectChanged(_KXRectF& from, _KXRectF& to)
{
    for (const CFStringRef key : pointKeys())
        setParamKXPointF(key, KXPointFCreateMappedPoint(paramKXPointF(key), from, to));
    return kKXNoError;
}

bool KXCoreFilterMouthEnhancer::isReset() const
{
    // Exact float comparison works because reset writes these same literals. The switch, the
    // feather and the geometry do not count as adjustments, so both methods leave them out.
    return whitening() == 0.2f && vibrance() == 0.2f && brightness() == 0 && hue() == 0;
}

void KXCoreFilterMouthEnhancer::reset()
{
    setWhitening(0.2f);
    setVibrance(0.2f);
    setBrightness(0);
    setHue(0);
}

// Refreshes the copies that mouthParams reads. The setters change only the parameters, so without
// this call the masks would still be drawn at the previous place and with the previous feather
// width.
void KXCoreFilterMouthEnhancer::remapCoordinate(IKXCorePortraitMapping* bundle)
{
    const std::array<CFStringRef, 6> keys = pointKeys();
    for (size_t i = 0; i < keys.size(); ++i)
        mPoints[i] = bundlePointForward(bundle, paramKXPointF(keys[i]));
    mMappedFaceWidth = faceWidth() * bundleScalingForward(bundle);
}

int KXCoreFilterMouthEnhancer::loadInfo(CFDictionaryRef info)
{
    // The base class loads first, so that hasParam below tells which keys are still absent and
    // stored values are not overwritten.
    KX_TRY(KXCoreFilterPortraitEnhancerBase::loadInfo(info));
    // Settings written before these existed.
    for (const auto& [key, value] : {std::pair {kKXMouthEnhancerFeather, 0.01f}, std::pair {kKXMouthEnhancerHue, 0.0f},
                                     std::pair {kKXMouthEnhancerBrightness, 0.0f}}) {
        // The feather given here differs from the definition's 0.025: at a face width of 400 it
        // makes an edge of 4 rather than 10, so settings without the key keep their narrower edge.
        if (!hasParam(key))
            setParamFloat(key, value);
    }
    return kKXNoError;
}

CFMutableDictionaryPtr KXCoreFilterMouthEnhancer::attributes() const
{
    return attributesWithSwitchesAsNumbers(kDefinition, {kKXMouthEnhancerEnabled});
}

void KXCoreFilterMouthEnhancer::copy(const KXCoreFilter* from)
{
    // These three members are not parameters and have to be carried over by hand. The duplicates
    // made by maskCopy need them, or their masks would be drawn from points at zero.
    if (const auto* source = copyBase(from)) {
        mForTeeth = source->mForTeeth;
        mPoints = source->mPoints;
        mMappedFaceWidth = source->mMappedFaceWidth;
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMouthEnhancer::maskCopy(_KXRectF extent, bool forTeeth, bool closed) const
{
    // Works on a duplicate because the two flags belong to one mask only: changing them on this
    // filter would alter the lip mask, which outputImage draws from the filter itself.
    KXSharedPtrCpp<KXCoreFilter> duplicate = makeCopy();
    auto* mouth = static_cast<KXCoreFilterMouthEnhancer*>(duplicate.get());
    mouth->mForTeeth = forTeeth;
    mouth->setMouthClosed(closed);
    return KXCoreImage::imageFromKXCoreFilter(mouth, extent);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMouthEnhancer::outputImage()
{
    KXCoreImage* base = inputImageAtIndex(0);
    if (!base) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    const _KXRectF extent = base->extent();
    noteMissing(mouthEnabled() ? nullptr : "a face: the mouth's points come from face detection");
    KXSharedPtrCpp<KXCoreImage> image = KXRetain(inputImageAtIndex(1));
    if (enabled() && mouthEnabled()) {
        // The hue slider's range of -1 to 1 becomes -0.5 to 0.5 for the lip adjustment.
        const float h = hue() * 0.5f;
        const int width = int(faceWidth());
        KXSharedPtrCpp<KXCoreImage> lips;
        // A closed mouth has no opening between the lips, so there is no teeth mask to draw. The
        // steps below each take the result of the one before.
        if (whitening() > 0 && !mouthClosed()) {
            const KXSharedPtrCpp<KXCoreImage> teeth = maskCopy(extent, true, false);
            KXCoreFilterTeethWhitening whiten;
            whiten.setInputImage(image.get());
            whiten.setMaskImage(teeth.get());
            whiten.setAmount(whitening());
            whiten.setFaceWidth(width);
            image = whiten.outputImage();
        }
        if (vibrance() > 0) {
            // Drawn from this filter as it stands, with the teeth flag off and the mouth's own
            // closed state, which gives the lips. The adjustment below reuses the image instead of
            // making a second one.
            lips = KXCoreImage::imageFromKXCoreFilter(this, extent);
            KXCoreFilterLipVibrance vibrant;
            vibrant.setInputImage(image.get());
            vibrant.setMaskImage(lips.get());
            vibrant.setAmount(vibrance());
            vibrant.setFaceWidth(width);
            image = vibrant.outputImage();
        }
        if (brightness() != 0 || h != 0) {
            if (!lips)
                lips = KXCoreImage::imageFromKXCoreFilter(this, extent);
            KXCoreFilterLipAdjustment adjust;
            adjust.setInputImage(image.get());
            adjust.setMaskImage(lips.get());
            adjust.setAmountV3({h, 0, brightness()});
            adjust.setFaceWidth(width);
            image = adjust.outputImage();
        }
    }
    // Pointer equality means that input 1 is input 0 and no step replaced it, so the blend would
    // change nothing and is spared.
    if (image.get() == base)
        return image;
    // Every change is kept inside the outline of the whole mouth.
    const KXSharedPtrCpp<KXCoreImage> mouth = maskCopy(extent, false, true);
    // Input 0 lies below and shows wherever the mask is empty, so whatever the sub-filters did
    // beyond the mouth is discarded. The closed flag makes the mask cover the opening as well as
    // the lips.
    KXCoreFilterBlend blend;
    blend.setBlendMode(kKXBlendModeNormal);
    blend.setInputAboveImage(image.get());
    blend.setInputBelowImage(base);
    blend.setMaskImage(mouth.get());
    return blend.outputImage();
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMouthEnhancer::maskImage(IKXCorePortraitMapping* bundle, float scale) const
{
    KXSharedPtrCpp<KXCoreFilter> duplicate = makeCopy();
    auto* mouth = static_cast<KXCoreFilterMouthEnhancer*>(duplicate.get());
    // Only the duplicate is remapped and rescaled, which keeps this const method from disturbing
    // the geometry prepared for the filter's own output.
    mouth->remapCoordinate(bundle);
    mouth->setScaleFactor(scale);
    mouth->setMouthClosed(true);
    // The full photo's rectangle at the requested scale: 4000 by 3000 at 0.25 gives 1000 by 750.
    // Without a bundle the rectangle is empty.
    const _KXRectF rect = KXRectFScale(bundle ? bundle->origImageRectAt100() : _KXRectF {}, scale);
    KXCoreFilterSpotColor white;
    white.setExtent(rect);
    white.setColor({1, 1, 1, 1});
    const KXSharedPtrCpp<KXCoreImage> canvas = white.outputImage();
    if (!canvas)
        return nullptr;
    // The photo's inputs are dropped from the duplicate and a white canvas of the right size takes
    // their place, since the mask depends on the points and not on the picture.
    mouth->clearInputImages();
    mouth->setInputImageAtIndex(0, canvas.get());
    mouth->setInputImageAtIndex(1, canvas.get());
    return KXCoreImage::imageFromKXCoreFilter(mouth, rect);
}

KXEffectsMouthParams KXCoreFilterMouthEnhancer::mouthParams() const
{
    KXEffectsMouthParams params;
    params.points = mPoints;
    // The feather is stored as a fraction of the face width, so the softness follows the size of
    // the face: 0.025 of a mapped width of 400 is 10.
    params.feather = mMappedFaceWidth * feather();
    params.mouthEnabled = mouthEnabled();
    params.forTeeth = mForTeeth;
    params.mouthClosed = mouthClosed();
    params.scale = scaleFactor();
    return params;
}

void KXCoreFilterMouthEnhancer::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsMouthParams params = mouthParams();
    const KXCoreImage* input = inputImage();
    // Dividing by the scale factor takes the texture's rectangle back to the unscaled coordinates
    // of the points: a texture 1000 wide at scale 0.25 counts as 4000.
    const _KXRectF t = KXRectFScale(input ? input->textureExtent() : _KXRectF {}, 1 / scaleFactor());
    uniforms.set("uInvPixelStep", _KXVec2F {t.width, t.height});
    uniforms.set("uImageOrigin", _KXVec2F {t.x, t.y});
    // The kernel's array has seven slots and the points fill 1 to 6, so slot 0 stays zero and the
    // left corner is slot 1.
    std::array<_KXVec2F, 7> points {};
    for (size_t i = 0; i < params.points.size(); ++i)
        points[i + 1] = {params.points[i].x, params.points[i].y};
    uniforms.set("uFacePoints", std::span<const _KXVec2F>(points));
    uniforms.set("uOneOverFeather", 1 / params.feather);
    uniforms.set("uFeatherBias", 0.5f);
    uniforms.set("uFeatherBiasMouth", 1.0f);
    uniforms.set("uMouthEnabled", params.mouthEnabled);
    uniforms.set("uForTeeth", params.forTeeth);
    uniforms.set("uMouthClosed", params.mouthClosed);
}

std::string KXCoreFilterMouthEnhancer::description() const
{
    return describe(KXUtilsFormat("whitening:%.2f, vibrance:%.2f", whitening(), vibrance()));
}

int KXCoreFilterMouthEnhancer::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 1;
}

int KXCoreFilterMouthEnhancer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // A local copy, so replacing its feather does not touch what the GPU path sends. Only the mask
    // is written here; the colour work belongs to the filters that outputImage chains.
    KXEffectsMouthParams params = mouthParams();
    // The CPU mask is feathered by the face width as stored, at the render's scale.
    params.feather = feather() * faceWidth();
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsMouthMask(destination, &integerRect, params));
}
