/*
 * Retouches skin by one of two methods and combines the result with the original, the dark-circle
 * correction and the brow work in a single kernel pass. skinPasses turns the method, switch and
 * sliders into one plan; separatedFrequencies and applySkinPasses carry it out as a chain of image
 * nodes; makeBrowInputs prepares the brow masks; and outputImage hands all of these to the kernel
 * as inputs 1 to 4. The eye settings come from a separate eye filter, which is optional and is
 * replaced by a private copy when a pass is built. passParams feeds both the GPU and the CPU path,
 * which keeps their parameters the same.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancer.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFillSkinColor.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterReduceShine.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRemoveBlemishes.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSmoothSkin.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsPortrait.h"

#include <cmath>
#include <limits>

namespace {

// The starting skin colour as RGB; passParams converts it to HSB for the kernel.
constexpr _KXVec3F kDefaultSkinColor {0.634584f, 0.561351f, 0.506019f};
/// Without a mapped face, the face is taken as wide as half the photo's shorter side.
constexpr float kFallbackFaceWidth = 0.5f;
/// The film grain's amount for a texture slider of 1.
constexpr float kGrainPerTexture = 0.65f;
/// The frequency separation's fine and coarse blurs, in face widths for a radius slider of 1.
constexpr float kFineBlurPerFaceWidth = 0.004f;
// Four times the fine factor, so with equal sliders the coarse blur has four times the radius of
// the fine one.
constexpr float kCoarseBlurPerFaceWidth = 0.016f;
/// The grain's size is the face width over this.
constexpr float kGrainSizeDivisor = 6220;
/// The skin passes' quality at a render scale of 1.
constexpr float kQualityAtFullScale = 0.5f;
/// A brow stroke's radius, and the blur of the image under the brows, in mapped face widths.
constexpr float kBrowRadiusPerFaceWidth = 0.03f;
// Unlike the skin blurs, the brow sizes are based on the mapped width before the render scale,
// which is handed to the brow filters separately.
constexpr float kBrowBlurPerFaceWidth = 0.015f;

/// Blurs `image` by `radius` pixels of the render.
KXSharedPtrCpp<KXCoreImage> blurred(KXCoreImage* image, float radius, float scale = 1)
{
    // The scale has to fit the unit of the radius. The frequency separation passes a radius
    // already in render pixels and keeps the default of 1, while makeBrowInputs passes an unscaled
    // radius together with the render's scale.
    KXCoreFilterGaussianBlur blur(false);
    blur.setInputImage(image);
    blur.setScaleFactor(scale);
    blur.setRadius(radius);
    return blur.outputImage();
}

KXSharedPtrCpp<KXCoreImage> blended(KXCoreImage* above, KXCoreImage* below, KXBlendMode mode)
{
    KXCoreFilterBlend blend;
    blend.setBlendMode(mode);
    blend.setInputAboveImage(above);
    blend.setInputBelowImage(below);
    return blend.outputImage();
}

/// Frequency separation: the detail between the image and a fine blur, laid over a coarser blur of that blur. Null
/// when a step fails.
KXSharedPtrCpp<KXCoreImage> frequencySeparated(KXCoreImage* image, float faceWidth, float radiusLo, float radiusHi)
{
    // For a face 1000 pixels wide and both sliders at 0.3, the fine radius is 1.2 pixels and the
    // coarse one 4.8.
    const KXSharedPtrCpp<KXCoreImage> blur1 = blurred(image, faceWidth * kFineBlurPerFaceWidth * radiusHi);
    const KXSharedPtrCpp<KXCoreImage> detail = blur1 ? blended(image, blur1.get(), kKXBlendModeDiff2) : nullptr;
    // Blurs the fine blur and not the image, so the detail kept aside above is exactly what the
    // base of the result already lacks.
    const KXSharedPtrCpp<KXCoreImage> blur2
        = blur1 ? blurred(blur1.get(), faceWidth * kCoarseBlurPerFaceWidth * radiusLo) : nullptr;
    if (!detail || !blur2)
        return nullptr;
    // Linear light adds the detail back around its neutral value, so fine texture returns while
    // the tones between the two blurs stay smoothed.
    return blended(detail.get(), blur2.get(), kKXBlendModeLinearLight);
}

} // namespace

// Two sliders carry the label Smoothing. The one for RadiusLo drives the coarse blur of the
// frequency separation, the other the smoothing filter, and skinPasses sets to zero whichever
// belongs to the method not in use.
const KXFilterDefinition KXCoreFilterPortraitEnhancer::kDefinition {
    .className = "KXCoreFilterPortraitEnhancer",
    .displayName = "Portrait Enhancer",
    .name = "KXCoreFilterPortraitEnhancer",
    .title = "PortraitEnhancer",
    .params =
        {
            floatParam(kKXPortraitEnhancerAmount, "Retouching", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            intParam(kKXPortraitEnhancerMethod, "Method", {.initial = 1, .identity = 1, .min = 0, .max = 1}),
            floatParam(kKXPortraitEnhancerBlemishes, "Blemishes", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXPortraitEnhancerRadiusHi, "Detail", {.initial = 0.3f, .identity = 0.3f, .min = 0, .max = 1}),
            floatParam(kKXPortraitEnhancerRadiusLo, "Smoothing",
                       {.initial = 0.3f, .identity = 0.3f, .min = 0, .max = 1}),
            floatParam(kKXPortraitEnhancerSmoothing, "Smoothing",
                       {.initial = 0.2f, .identity = 0.2f, .min = 0, .max = 1}),
            floatParam(kKXPortraitEnhancerShine, "Shine", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXPortraitEnhancerEvenness, "Evenness",
                       {.initial = 0.2f, .identity = 0.2f, .min = 0, .max = 1}),
            floatParam(kKXPortraitEnhancerTexture, "Texture", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
            typedParam<_KXVec3F>(kKXPortraitEnhancerSkinColor, "Skin Color", "KXVec3F",
                                 {.min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}}),
            floatParam(kKXPortraitEnhancerSkinRange, "Range", {.initial = 1, .identity = 1, .min = 0, .max = 4}),
            boolParam(kKXPortraitEnhancerShowSkin, "Show Skin",
                      {.initial = false, .identity = false, .min = false, .max = true}),
        },
    .vertex = KX_KERNEL(PortraitEnhancer_vert),
    .fragment = KX_KERNEL(PortraitEnhancer_frag),
};

KX_REGISTER_FILTER(KXCoreFilterPortraitEnhancer);

namespace {

/// Beside the portrait enhancer's, so that the skin enhancer's list is made after the list it extends.

std::vector<KXFilterParam> skinParams()
{
    // Works on a copy of the list, so the three additions below belong to the skin enhancer alone.
    std::vector<KXFilterParam> params = KXCoreFilterPortraitEnhancer::kDefinition.params;
    params.push_back(boolParam(kKXPortraitEnhancerEnabled, "Enabled", {.initial = false, .min = false, .max = true}));
    params.push_back(floatParam(kKXPortraitEnhancerFaceWidth, "Face Width", {.identity = 0, .min = 0, .max = 100000}));
    params.push_back(hiddenParam(kKXPortraitEnhancerFaceBounds, _KXRectF {}));
    return params;
}

} // namespace

// Objects of static storage in one source file are initialised from top to bottom, so this
// definition has to stay below the one it copies from. In separate source files their order would
// not be guaranteed.
const KXFilterDefinition KXCoreFilterSkinEnhancer::kDefinition {
    .className = "KXCoreFilterSkinEnhancer",
    .displayName = "Skin Enhancer",
    .name = "KXCoreFilterPortraitEnhancer",
    .title = "PortraitEnhancer",
    .params = skinParams(),
    .vertex = KX_KERNEL(PortraitEnhancer_vert),
    .fragment = KX_KERNEL(PortraitEnhancer_frag),
};

KX_REGISTER_FILTER(KXCoreFilterSkinEnhancer);

KXCoreFilterPortraitEnhancer::KXCoreFilterPortraitEnhancer()
{
    // A new filter retouches fully by the first method; the attributes' defaults are what `reset` writes.
    setAmount(1);
    setMethod(kMethodSmoothSkin);
    setSkinColor(kDefaultSkinColor);
}

KXCoreFilterPortraitEnhancer::~KXCoreFilterPortraitEnhancer() = default;

float KXCoreFilterPortraitEnhancer::skinRangeMapped() const
{
    // Up to 2 the slider is used as it is; above that a parabola takes over, so the top of the
    // slider reaches very wide ranges. The two parts meet without a jump: at 2 the parabola gives
    // 996 - 1990 + 996 = 2, at 3 it gives 252 and at 4 it gives 1000.
    const float r = skinRange();
    return r > 2 ? 249 * r * r - 995 * r + 996 : r;
}

float KXCoreFilterPortraitEnhancer::darkCircles() const
{
    // A missing or disabled eye filter counts as no correction. Otherwise the slider is weakened,
    // so that a full 1 becomes 0.65.
    return mEyeFilter && mEyeFilter->enabled() ? mEyeFilter->darkCircles() * 0.65f : 0;
}

float KXCoreFilterPortraitEnhancer::browEnhance() const
{
    return mEyeFilter && mEyeFilter->enabled() ? mEyeFilter->browEnhance() : 0;
}

void KXCoreFilterPortraitEnhancer::getDarkCirclesParams(int eye, _KXPointF& center, _KXPointF& direction,
                                                        _KXPointF& normal) const
{
    // Leaves the outputs untouched, so the caller has to fill them with usable defaults first, as
    // passParams does.
    if (!mEyeFilter)
        return;
    // Eye 0 is the right eye.
    const int which = eye == 0 ? 1 : 0;
    const _KXPointF a = mEyeFilter->mappedEyePoint(which, KXCoreFilterEyeEnhancer::kLeft);
    const _KXPointF b = mEyeFilter->mappedEyePoint(which, KXCoreFilterEyeEnhancer::kRight);
    const _KXPointF d = b - a;
    const float squared = d.x * d.x + d.y * d.y;
    center = (a + b) * 0.5f;
    // Dividing by the squared length makes a dot product with this vector come out in eye widths.
    // For an eye 40 wide the vector is 1/40 long, and a corner 20 from the centre gives 0.5 or
    // -0.5. The normal has the same length, so both axes share one unit.
    direction = d * (1 / squared);
    normal = _KXPointF {-d.y, d.x} * (1 / squared);
}

bool KXCoreFilterPortraitEnhancer::isReset() const
{
    // Compares with the literals that reset writes. The skin colour, the range and the skin
    // display are in neither method, so they survive a reset and do not make the filter count as
    // changed. A newly constructed filter is not in the reset state, because its amount is 1.
    return amount() == 0 && method() == kMethodFrequencySeparation && radiusLo() == 0.3f && radiusHi() == 0.3f
        && blemishes() == 0 && smoothing() == 0.2f && shine() == 0 && evenness() == 0.2f && texture() == 1;
}

void KXCoreFilterPortraitEnhancer::reset()
{
    setParamFloat(kKXPortraitEnhancerAmount, 0);
    setParamInt(kKXPortraitEnhancerMethod, kMethodFrequencySeparation);
    setParamFloat(kKXPortraitEnhancerRadiusLo, 0.3f);
    setParamFloat(kKXPortraitEnhancerRadiusHi, 0.3f);
    setParamFloat(kKXPortraitEnhancerBlemishes, 0);
    setParamFloat(kKXPortraitEnhancerSmoothing, 0.2f);
    setParamFloat(kKXPortraitEnhancerShine, 0);
    setParamFloat(kKXPortraitEnhancerEvenness, 0.2f);
    setParamFloat(kKXPortraitEnhancerTexture, 1);
}

void KXCoreFilterPortraitEnhancer::setEyeEnhancerFilter(KXCoreFilterEyeEnhancer* filter)
{
    // The filter shares ownership of the eye filter, so later changes to its sliders are seen here
    // until outputImage swaps in a copy.
    mEyeFilter = KXRetain(filter);
}

int KXCoreFilterPortraitEnhancer::loadInfo(CFDictionaryRef info)
{
    // Values for settings that lack these keys: the smoothing method at full amount. They differ
    // from what reset writes, which is an amount of 0 with frequency separation.
    const std::pair<CFStringRef, CFValue> legacy[] {{kKXPortraitEnhancerMethod, int(kMethodSmoothSkin)},
                                                    {kKXPortraitEnhancerRadiusLo, 0.3f},
                                                    {kKXPortraitEnhancerRadiusHi, 0.3f},
                                                    {kKXPortraitEnhancerAmount, 1.0f},
                                                    {kKXPortraitEnhancerTexture, 1.0f}};
    for (const auto& [key, value] : legacy) {
        // Looks in the incoming settings and not in the filter's own parameters, because the
        // constructor has already set some of these. With null settings all five values are
        // written.
        if (!info || !info->contains(key))
            setParam(key, value);
    }
    return KXCoreFilterPortraitEnhancerBase::loadInfo(info);
}

void KXCoreFilterPortraitEnhancer::copy(const KXCoreFilter* from)
{
    KXCoreFilterPortraitEnhancerBase::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterPortraitEnhancer*>(from)) {
        // The mapped width and the eye filter are not parameters and are carried over here. The
        // eye filter itself is shared and not duplicated, so source and copy see the same object
        // until one of them builds a pass.
        mMappedFaceWidth = source->mMappedFaceWidth;
        setEyeEnhancerFilter(source->mEyeFilter.get());
    }
}

/// The passes that build the enhanced image, with the sliders each is given, once the method and the switch have
/// had their say.
struct KXCoreFilterPortraitEnhancer::SkinPasses {
    float removedBlemishes = 0;  ///< By the blemish filter, before the frequency separation (that method only).
    float smoothedBlemishes = 0; ///< By the smoothing filter (the edge-preserving method only).
    float smoothing = 0;
    float shine = 0;
    float evenness = 0;
    float radiusLo = 0; ///< The frequency separation's radii (that method only).
    float radiusHi = 0;
    float grain = 0;
    float gate = 0; ///< No pass but the frequency separation runs unless above 0.
};

// Builds the plan in two steps: the switch and the amount decide whether the sliders count at all,
// then the method clears the passes it does not use. Shine is the one slider that both methods
// pass on.
KXCoreFilterPortraitEnhancer::SkinPasses KXCoreFilterPortraitEnhancer::skinPasses() const
{
    SkinPasses passes;
    if (enabled() && amount() > 0) {
        // Both blemish fields take the same slider; the method below clears one of them, so
        // blemishes are treated only once.
        passes.removedBlemishes = passes.smoothedBlemishes = blemishes();
        passes.smoothing = smoothing();
        passes.shine = shine();
        passes.evenness = evenness();
        passes.radiusLo = radiusLo();
        passes.radiusHi = radiusHi();
    }
    passes.grain = texture() * kGrainPerTexture;
    // For the smoothing method the skin range is the gate: at 0 none of its passes run. Frequency
    // separation replaces it by 1, so its shine and grain passes do not depend on the range.
    passes.gate = skinRange();
    if (method() == kMethodFrequencySeparation) {
        passes.smoothing = passes.evenness = passes.smoothedBlemishes = 0;
        passes.gate = 1;
    } else {
        // Grain belongs to frequency separation, so the texture slider has no effect with the
        // smoothing method.
        passes.removedBlemishes = passes.radiusLo = passes.radiusHi = passes.grain = 0;
    }
    return passes;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterPortraitEnhancer::separatedFrequencies(KXSharedPtrCpp<KXCoreImage> image,
                                                                               const SkinPasses& passes, float fw)
{
    // Blemishes go first, so that the separation does not store them as fine detail and lay them
    // back over the blurred skin. If a step yields no image, the one before it is kept.
    if (passes.removedBlemishes > 0) {
        KXCoreFilterRemoveBlemishes spots;
        spots.setInputImage(image.get());
        spots.setFaceWidth(fw);
        // The overall amount is applied here as well, because the cleaned image also replaces
        // input 0: a slider of 0.8 at an amount of 0.5 gives 0.4.
        spots.setAmount(passes.removedBlemishes * amount());
        if (KXSharedPtrCpp<KXCoreImage> out = spots.outputImage()) {
            image = std::move(out);
            // The kernel's unretouched layer is then the image without blemishes.
            setInputImageAtIndex(0, image.get());
        }
    }
    // The coarse radius alone decides whether the separation runs; with it at 0 the Detail slider
    // changes nothing.
    if (passes.radiusLo > 0) {
        if (KXSharedPtrCpp<KXCoreImage> out = frequencySeparated(image.get(), fw, passes.radiusLo, passes.radiusHi))
            image = std::move(out);
    }
    return image;
}

// Runs the planned passes in a fixed order, each on the result of the one before, with the grain
// last so that no smoothing wipes it out. A pass without an output is skipped. False is returned
// only when a filter cannot be created, and image then holds what the earlier passes made.
bool KXCoreFilterPortraitEnhancer::applySkinPasses(KXSharedPtrCpp<KXCoreImage>& image, const SkinPasses& passes,
                                                   float fw, float scale)
{
    // Larger renders get a lower quality: scale 1 gives 0.5 and scale 2 gives 0.25, while scales
    // of 0.5 and below are held at 1.
    const float quality = std::min(1.0f, kQualityAtFullScale / scale);
    if (passes.smoothedBlemishes > 0 || passes.smoothing > 0) {
        // Created on first use and kept for later calls, as are the shine and fill filters below.
        // Their settings are therefore written anew on every run, or values from the previous one
        // would linger.
        if (!mSmoothFilter)
            mSmoothFilter = KXMakeShared<KXCoreFilterSmoothSkin>();
        if (!mSmoothFilter)
            return KX_LOGGED(kKXErrUnexpected), false;
        mSmoothFilter->setFaceWidth(int(fw));
        mSmoothFilter->setBlemishes(passes.smoothedBlemishes);
        mSmoothFilter->setBlemishesQuality(quality);
        mSmoothFilter->setSmoothing(passes.smoothing);
        mSmoothFilter->setSmoothingQuality(quality);
        mSmoothFilter->setInputImage(image.get());
        if (KXSharedPtrCpp<KXCoreImage> out = mSmoothFilter->outputImage())
            image = std::move(out);
    }
    if (passes.shine > 0) {
        if (!mShineFilter)
            mShineFilter = KXMakeShared<KXCoreFilterReduceShine>();
        if (!mShineFilter)
            return KX_LOGGED(kKXErrUnexpected), false;
        mShineFilter->setAmount(passes.shine);
        mShineFilter->setInputImage(image.get());
        mShineFilter->setSkinColor(skinColor());
        if (KXSharedPtrCpp<KXCoreImage> out = mShineFilter->outputImage())
            image = std::move(out);
    }
    if (passes.evenness > 0) {
        if (!mFillFilter)
            mFillFilter = KXMakeShared<KXCoreFilterFillSkinColor>();
        if (!mFillFilter)
            return KX_LOGGED(kKXErrUnexpected), false;
        const _KXVec3F colour = skinColor();
        mFillFilter->setAmount(passes.evenness);
        mFillFilter->setRed(colour.x);
        mFillFilter->setGreen(colour.y);
        mFillFilter->setBlue(colour.z);
        mFillFilter->setInputImage(image.get());
        if (KXSharedPtrCpp<KXCoreImage> out = mFillFilter->outputImage())
            image = std::move(out);
    }
    if (passes.grain > 0) {
        KXCoreFilterFilmGrain film(1);
        film.setInputImage(image.get());
        film.setScaleFactor(scale);
        film.setGrainName(CFSTR("Kodak® Panatomic X 32.tif"));
        film.setGrainAmount(passes.grain);
        // Uses the stored face width and not fw, because the render scale is already given to the
        // grain filter on its own. A stored width of 3110 gives a size of 0.5.
        film.setGrainSize(faceWidth() / kGrainSizeDivisor);
        if (KXSharedPtrCpp<KXCoreImage> out = film.outputImage())
            image = std::move(out);
    }
    return true;
}

// Prepares the kernel inputs for the brows: a soft stroke along each brow and a blurred picture.
// All of it comes from the entry image, so the skin passes do not show in it.
void KXCoreFilterPortraitEnhancer::makeBrowInputs(const KXSharedPtrCpp<KXCoreImage>& entry, float scale,
                                                  KXSharedPtrCpp<KXCoreImage>& leftBrow,
                                                  KXSharedPtrCpp<KXCoreImage>& rightBrow,
                                                  KXSharedPtrCpp<KXCoreImage>& blurredInput) const
{
    blurredInput = entry;
    if (browEnhance() == 0) {
        // Without brow work both masks are the same black image and the unblurred entry serves as
        // the blurred input, so the kernel still gets all its inputs at little cost.
        KXCoreFilterSpotColor black;
        black.setScaleFactor(scale);
        black.setExtent(entry->extent());
        black.setSingleChannelColor(0);
        leftBrow = rightBrow = black.outputImage();
        return;
    }
    KXCoreFilterRadialGradientStroke left;
    left.setScaleFactor(scale);
    left.setStrokeMode(1);
    // Copied before any point is added, so the right stroke takes over the scale and mode but none
    // of the left brow's points.
    KXSharedPtrCpp<KXCoreFilter> right = left.makeCopy();
    auto* rightStroke = static_cast<KXCoreFilterRadialGradientStroke*>(right.get());
    // For a mapped face width of 400 the stroke's radius is 12 and the blur further down has a
    // radius of 6.
    const float radius = kBrowRadiusPerFaceWidth * mMappedFaceWidth;
    for (int i = 0; i < KXCoreFilterEyeEnhancer::kBrowPoints; ++i) {
        // The eye filter exists here, because browEnhance returns 0 without one and that case has
        // already returned.
        left.addToStroke({.center = mEyeFilter->mappedBrow(0)[size_t(i)], .outerRadius = radius, .opacity = 1});
        rightStroke->addToStroke({.center = mEyeFilter->mappedBrow(1)[size_t(i)], .outerRadius = radius, .opacity = 1});
    }
    leftBrow = left.outputImage();
    rightBrow = rightStroke->outputImage();
    blurredInput = blurred(entry.get(), kBrowBlurPerFaceWidth * mMappedFaceWidth, scale);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterPortraitEnhancer::outputImage()
{
    // Keeps the original alive and at hand: separatedFrequencies may replace input 0, while the
    // brow inputs and the early exit below still refer to the first image.
    const KXSharedPtrCpp<KXCoreImage> entry = inputImageAtIndexShared(0);
    if (!entry) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    const float s = scaleFactor();
    const _KXRectF extent = entry->extent();
    float fw = s * mMappedFaceWidth;
    // Written as a negation so that a width which is not a number also takes the fallback. A 3000
    // by 2000 image then counts as having a face 1000 wide.
    if (!(fw > 0))
        fw = std::min(extent.width, extent.height) * kFallbackFaceWidth;
    const bool eyeWork = darkCircles() != 0 || browEnhance() != 0;

    const SkinPasses passes = skinPasses();
    KXSharedPtrCpp<KXCoreImage> image = entry;
    if (method() == kMethodFrequencySeparation)
        image = separatedFrequencies(image, passes, fw);
    // If a filter could not be created, the image made so far is returned directly, without the
    // kernel's blending, dark-circle or brow work.
    if (passes.gate > 0 && !applySkinPasses(image, passes, fw, s))
        return image;

    KXSharedPtrCpp<KXCoreImage> leftBrow;
    KXSharedPtrCpp<KXCoreImage> rightBrow;
    KXSharedPtrCpp<KXCoreImage> blurredInput;
    makeBrowInputs(entry, s, leftBrow, rightBrow, blurredInput);

    // Image is still the entry pointer only if no pass replaced it. With no skin display, no eye
    // work and a full amount as well, the input is handed back and no node is built.
    if (image == entry && !showSkin() && !eyeWork && amount() >= 1)
        return entry;
    // The pass keeps the eye geometry and sliders of this moment.
    if (mEyeFilter) {
        // Without the copy, moving an eye slider later would also change a pass already built.
        // From here on this filter holds the copy, so later changes to the original reach it only
        // through another call of setEyeEnhancerFilter.
        const KXSharedPtrCpp<KXCoreFilter> snapshot = mEyeFilter->makeCopy();
        setEyeEnhancerFilter(static_cast<KXCoreFilterEyeEnhancer*>(snapshot.get()));
    }
    // The slots are fixed: 0 the unretouched image, 1 the enhanced one, 2 and 3 the left and right
    // brow strokes, 4 the blurred image. applyToCPUImage hands them on in the same order.
    setInputImageAtIndex(1, image.get());
    if (leftBrow)
        setInputImageAtIndex(2, leftBrow.get());
    if (rightBrow)
        setInputImageAtIndex(3, rightBrow.get());
    if (blurredInput)
        setInputImageAtIndex(4, blurredInput.get());
    return KXCoreImage::imageFromKXCoreFilter(this, extent);
}

KXCoreImage* KXCoreFilterPortraitEnhancer::inputImageAtIndexForRender(int index, KXGPUDeviceType) const
{
    return KXCoreFilterInputOrFirst(*this, index);
}

KXEffectsPortraitParams KXCoreFilterPortraitEnhancer::passParams() const
{
    KXEffectsPortraitParams params;
    const _KXVec3F colour = skinColor();
    _KXVec4F hsb {};
    KXEffectsConvertColorMode({colour.x, colour.y, colour.z, 0}, hsb, kKXEffectsColorModeRGBToHSB);
    params.skinHSB = {hsb.x, hsb.y, hsb.z};
    params.showSkin = showSkin() ? 0.8f : 0;
    // A range of 0 retouches exact matches only; the largest finite tolerance keeps the weight free of 0 × ∞.
    const float range = skinRangeMapped();
    const float t
        = range > 0 ? std::min(1 / range, std::numeric_limits<float>::max()) : std::numeric_limits<float>::max();
    // The kernel gets t with its square root, its fourth root and twice that root, worked out once
    // here instead of for each pixel. A range of 0.0625 gives t = 16 and the four values 16, 4, 2
    // and 4.
    const float root4 = std::sqrt(std::sqrt(t));
    params.tolerance = {t, std::sqrt(t), root4, 2 * root4};
    const float dark = darkCircles();
    if (dark > 0 && mEyeFilter) {
        // Index 0 is the right eye and 1 the left, as in getDarkCirclesParams and the uniforms;
        // swapping them would put each strength on the other eye. An eye that is switched off gets
        // 0.
        params.darkCircle = {mEyeFilter->rightEnabled() ? dark : 0, mEyeFilter->leftEnabled() ? dark : 0};
    }
    for (int eye = 0; eye < 2; ++eye) {
        // These defaults remain in force when there is no eye filter, so the kernel receives
        // finite axes in that case too.
        _KXPointF center {};
        _KXPointF direction {1, 0};
        _KXPointF normal {0, 1};
        getDarkCirclesParams(eye, center, direction, normal);
        params.eyeCenter[size_t(eye)] = center;
        params.eyeDirection[size_t(eye)] = direction;
        params.eyeNormal[size_t(eye)] = normal;
    }
    const float brow = browEnhance();
    // One slider drives two values: at 0.4 the brightness is -2 and the protection 0.4.
    params.browBrightness = brow * -5;
    params.browProtection = brow;
    params.amount = amount();
    params.scale = scaleFactor();
    return params;
}

void KXCoreFilterPortraitEnhancer::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsPortraitParams params = passParams();
    const KXCoreImage* input = inputImage();
    // Takes the texture's rectangle back to unscaled coordinates, where the eye points lie. The
    // GPU path accounts for the render scale in this way, while the CPU path receives it as a
    // field of the parameters.
    const _KXRectF t = KXRectFScale(input ? input->textureExtent() : _KXRectF {}, 1 / scaleFactor());
    uniforms.set("uSkinColor", params.skinHSB);
    uniforms.set("uShowSkin", params.showSkin);
    uniforms.set("uTolerance", params.tolerance);
    uniforms.set("uOrigin", _KXVec2F {t.x, t.y});
    uniforms.set("uSize", _KXVec2F {t.width, t.height});
    uniforms.set("uDarkCircleRight", params.darkCircle[0]);
    uniforms.set("uDarkCircleLeft", params.darkCircle[1]);
    uniforms.set("uEyeRightCenter", params.eyeCenter[0]);
    uniforms.set("uEyeRightDirection", params.eyeDirection[0]);
    uniforms.set("uEyeRightNormal", params.eyeNormal[0]);
    uniforms.set("uEyeLeftCenter", params.eyeCenter[1]);
    uniforms.set("uEyeLeftDirection", params.eyeDirection[1]);
    uniforms.set("uEyeLeftNormal", params.eyeNormal[1]);
    uniforms.set("uBrowBrightness", params.browBrightness);
    uniforms.set("uBrowProtection", params.browProtection);
    uniforms.set("uAmount", params.amount);
}

std::string KXCoreFilterPortraitEnhancer::description() const
{
    const _KXVec3F c = skinColor();
    return describe(KXUtilsFormat("blemishes:%.2f, smoothing:%.2f, shine:%.2f, skinColor:(%.2f, %.2f, %.2f), "
                                  "skinRange:%.2f",
                                  blemishes(), smoothing(), shine(), c.x, c.y, c.z, skinRange()));
}

int KXCoreFilterPortraitEnhancer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* input = inputPixels(0);
    // The unretouched and the enhanced image are both required. The image slot is checked before
    // its pixels are asked for, so an unset input ends in the error below.
    __KXImage* enhanced = inputImageAtIndex(1) ? inputPixels(1) : nullptr;
    if (!input || !enhanced)
        return kKXErrGeneric;
    // The brow strokes and the blurred image may be absent and are then passed as null, in
    // contrast to the two inputs above.
    const auto optional = [&](int index) { return inputImageAtIndex(index) ? inputPixels(index) : nullptr; };
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsPortraitEnhance(input, enhanced, optional(2), optional(3), optional(4), destination,
                                              &integerRect, passParams()));
}
