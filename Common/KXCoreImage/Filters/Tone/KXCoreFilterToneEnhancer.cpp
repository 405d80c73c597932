/*
 * Combines tone adjustments in one filter by running its own kernel first and then a chain of
 * helper filters, with neutral steps left out. Both curves are baked into one table image, made
 * when outputImage() first needs it, kept in mCurveImage and dropped when a curve is replaced. The
 * kernel reads that table as input 1, next to uniforms derived from the sliders. applyToCPUImage()
 * does the work of the kernel alone, since the helpers are separate filters in the chain.
 * createAutoToneValues() goes the other way and turns an image analysis into slider values.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterStage.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarity.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDetail.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterCompression.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterShadowsAndHilights.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"
#include "Platform/Effects/KXEffectsAuto.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsTone.h"

#include <vector>

namespace {

/// How far a point of 1 moves a level.
constexpr float kPointStep = 64.0f / 255.0f;
/// A negative noise smooths: within this radius, across steps up to this threshold.
constexpr int kSmoothingRadius = 10;
constexpr float kSmoothingThreshold = 0.04f;
// At three 4-byte floats an entry, a full curve takes 256 * 3 * 4 = 3072 bytes.
constexpr int kCurveEntries = 256;
constexpr size_t kCurveBytes = kCurveEntries * 3 * sizeof(float);

// Zero is both the start and the neutral value of these sliders. Those without a uniform reach the
// kernel as derived values through setUniforms(), or drive a helper filter in outputImage().
KXFilterParam control(CFStringRef key, const char* displayName, float min, float max, const char* uniform = nullptr)
{
    return floatParam(key, displayName, {.initial = 0, .identity = 0, .min = min, .max = max, .uniform = uniform});
}

} // namespace

const KXFilterDefinition KXCoreFilterToneEnhancer::kDefinition {
    .className = "KXCoreFilterToneEnhancer",
    .displayName = "Tone Enhancer",
    .name = "KXCoreFilterToneEnhancer",
    .params = {
        control(kKXToneEnhancerExposure, "Exposure", -5, 5),
        control(kKXToneEnhancerBrightness, "Brightness", -1, 1, "uBrightness"),
        control(kKXToneEnhancerContrast, "Contrast", -1, 1, "uContrast"),
        control(kKXToneEnhancerShadows, "Shadows", -1, 1),
        control(kKXToneEnhancerHilites, "Highlights", -1, 1),
        control(kKXToneEnhancerWhites, "Whites", -1, 1),
        control(kKXToneEnhancerBlacks, "Blacks", -1, 1),
        control(kKXToneEnhancerCompression, "Compression", 0, 2),
        control(kKXToneEnhancerDetail, "Detail", -1, 1),
        control(kKXToneEnhancerNoise, "Noise", -1, 1),
        control(kKXToneEnhancerClarity, "Clarity", 0, 1),
    },
    .fragment = KX_KERNEL(ToneEnhancer_frag),
};

KX_REGISTER_FILTER(KXCoreFilterToneEnhancer);

// Defaulted here and not in the header, which only forward-declares the helper filters; their
// complete types are known at this point, as the destruction of the members may need.
KXCoreFilterToneEnhancer::KXCoreFilterToneEnhancer() = default;
KXCoreFilterToneEnhancer::~KXCoreFilterToneEnhancer() = default;

void KXCoreFilterToneEnhancer::setCurves1(CFDataRef curve)
{
    // Compares the object, not its contents: the same object keeps the baked table, so a changed
    // curve has to arrive as a new object.
    if (curve == mCurves1.get())
        return;
    // The baked table mixes both curves, so replacing either one makes it stale.
    mCurveImage = nullptr;
    mCurves1 = CFDataPtr::retain(curve);
}

void KXCoreFilterToneEnhancer::setCurves2(CFDataRef curve)
{
    if (curve == mCurves2.get())
        return;
    mCurveImage = nullptr;
    mCurves2 = CFDataPtr::retain(curve);
}

// The result points into the data's own bytes and is good only while that data is held. A table of
// 3071 bytes gives null, just like a missing one, so callers need a single test.
const float* KXCoreFilterToneEnhancer::curve(const CFDataPtr& data) const
{
    // The table comes from outside, and must hold all its entries.
    return data && size_t(data->length()) >= kCurveBytes ? reinterpret_cast<const float*>(data->bytes()) : nullptr;
}

float KXCoreFilterToneEnhancer::blackPoint() const
{
    // Positive blacks move the point below 0 and so lift the dark levels: 1 gives about -0.251,
    // and -1 gives about 0.251.
    return 0 - blacks() * kPointStep;
}

float KXCoreFilterToneEnhancer::whitePoint() const
{
    // Positive whites lower the point and so brighten: 1 gives about 0.749, and -1 gives about
    // 1.251.
    return 1 - whites() * kPointStep;
}

void KXCoreFilterToneEnhancer::copy(const KXCoreFilter* from)
{
    // A source of another class yields no curves to take. The baked table can be shared because it
    // belongs to the very curves copied with it; the helper filters are not copied.
    if (const auto* source = copyBase(from)) {
        mCurveImage = source->mCurveImage;
        mCurves1 = source->mCurves1;
        mCurves2 = source->mCurves2;
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterToneEnhancer::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> image = inputImageAtIndexShared(0);
    if (!image)
        return nullptr;
    const _KXRectF extent = image->extent();
    // Called before the image is replaced, so a failure is logged and the input comes back
    // unchanged.
    const auto fail = [&] {
        KX_LOGGED(kKXErrUnexpected);
        return image;
    };

    const bool curves = curve(mCurves1) || curve(mCurves2);
    if (curves || blacks() != 0 || whites() != 0 || exposure() != 0 || brightness() != 0 || contrast() != 0) {
        // The table depends on the curves alone, so moving a slider reuses it. It is also made
        // when neither curve is set, because the kernel runs for the other sliders too.
        if (!mCurveImage) {
            const std::array<float, 768> table
                = KXEffectsAdjustToneInterleavedCreateCurves(curve(mCurves1), curve(mCurves2));
            KXCoreImageDesc desc;
            desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 3, kKXImageDataTypeFloat));
            desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 3, kKXImageDataTypeFloat));
            // The 768 floats form one row of 256 texels with red, green and blue in each.
            desc.setDataSize({kCurveEntries, 0, 0});
            desc.setData(CFData::make(table.data(), CFIndex(table.size() * sizeof(float))).get());
            mCurveImage = KXCoreImage::imageFromDesc(&desc);
            if (!mCurveImage)
                return fail();
        }
        // Input 1 must be in place before the image is made from this filter, whose kernel samples
        // the table there.
        setInputImageAtIndex(1, mCurveImage.get());
        image = KXCoreImage::imageFromKXCoreFilter(this, extent);
    }
    // From here on a helper works on the image the step before it produced, so the order of these
    // blocks is part of the look. A neutral slider passes the image on as it is.
    if (compression() > 0)
        image
            = KXRunStage(mCompression, image, [&](KXCoreFilterCompression& stage) { stage.setAmount(compression()); });
    if (shadows() != 0 || hilites() != 0)
        image = KXRunStage(mShadowsAndHilights, image, [&](KXCoreFilterShadowsAndHilights& stage) {
            stage.setShadowStrength(shadows());
            stage.setHilightStrength(hilites());
        });
    if (detail() != 0)
        image = KXRunStage(mDetail, image, [&](KXCoreFilterDetail& stage) { stage.setAmount(detail()); });
    // One slider serves two opposite effects: 0.4 adds grain of 0.4, -0.4 smooths by 0.4, and 0
    // does neither.
    if (noise() > 0) {
        image = KXRunStage(mGrain, image, [&](KXCoreFilterFilmGrain& stage) {
            stage.setGrainAmount(noise());
            stage.setScaleFactor(scaleFactor());
        });
    } else if (noise() < 0) {
        image = KXRunStage(
            mSmoothing, image,
            [&](KXCoreFilterSurfaceBlur& stage) {
                stage.setAmount(-noise());
                stage.setRadius(kSmoothingRadius);
                stage.setThreshold(kSmoothingThreshold);
                stage.setScaleFactor(scaleFactor());
            },
            1.0f);
    }
    if (clarity() > 0)
        image = KXRunStage(mClarity, image, [&](KXCoreFilterClarity& stage) {
            // The qualified name calls the base's setter directly, past any setter of that name in
            // the clarity filter.
            stage.KXCoreFilter::setParamFloat(kKXClarityAmount, clarity());
        });
    return image;
}

std::string KXCoreFilterToneEnhancer::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("ToneEnhancer filter<%p, brightness:%.2f, contrast:%.2f, shadows:%.2f, hilites:%.2f, "
                         "whites:%.2f, blacks:%.2f, compression:%.2f, detail:%.2f, clarity:%.2f, inputImage:<%p, "
                         "extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, brightness(), contrast(), shadows(), hilites(), whites(), blacks(), compression(),
                         detail(), clarity(), inputImage(), extent.x, extent.y, extent.width, extent.height);
}

int KXCoreFilterToneEnhancer::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    // Tested after the base has loaded, so a noise value that was supplied is kept, and an absent
    // one becomes 0, neither grain nor smoothing.
    if (!hasParam(kKXToneEnhancerNoise))
        setNoise(0);
    return kKXNoError;
}

KXCoreImageDesc KXCoreFilterToneEnhancer::outputImageDesc() const
{
    // Describes the output like the root of the input, and falls back to the base's answer when
    // there is no input or no description.
    const KXCoreImage* input = inputImage();
    const KXSharedPtrCpp<KXCoreImageDesc> desc = input ? input->rootDescCopy() : nullptr;
    return desc ? *desc : KXCoreFilter::outputImageDesc();
}

int KXCoreFilterToneEnhancer::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    // Index 1 is the curve table. Linear filtering blends neighbouring entries for levels between
    // two of them, and clamping holds the end entries for levels outside the table.
    if (index != 1)
        return KXCoreFilter::setSamplerAttributesForIndex(index, sampler);
    sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    return kKXNoError;
}

void KXCoreFilterToneEnhancer::setUniforms(KXFilterUniforms& uniforms) const
{
    const float black = blackPoint();
    uniforms.set("uBlackPoint", black);
    // Stretches the span between the points to a length of 1. With blacks at -1 and whites at 1
    // the span is about 0.498 and the slope about 2.01; that is the narrowest span within the
    // sliders' ranges, so the divisor stays above 0 there.
    uniforms.set("uBlackWhiteSlope", 1 / (whitePoint() - black));
    // One unit of exposure is a factor of two: 1 doubles and -1 halves.
    uniforms.set("uExposure", std::pow(2.0f, exposure()));
}

int KXCoreFilterToneEnhancer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    const __KXImage* current = source;
    const float black = blackPoint();
    const float white = whitePoint();
    // Exact comparison works here, since sliders at 0 give exactly 0 and 1.
    const bool points = black != 0 || white != 1;
    // The points, exposure, brightness and contrast work on luma, in the luma, chroma and hue mode.
    const bool onLuma = points || exposure() != 0 || brightness() != 0 || contrast() != 0;
    // In one pass over the pixels, each step as the one before stored it.
    if (onLuma) {
        KXEffectsToneLumaSteps steps;
        steps.points = points;
        // Only the first component carries the points; the others keep the neutral range from 0 to
        // 1.
        steps.black = {black, 0, 0, 0};
        steps.white = {white, 1, 1, 1};
        steps.exposure = exposure() != 0;
        steps.exposureFactor = std::pow(2.0f, exposure());
        steps.brightnessContrast = brightness() != 0 || contrast() != 0;
        steps.brightness = brightness();
        steps.contrast = contrast();
        KX_TRY(KXEffectsToneOnLuma(source, destination, &area, steps));
        // The curves must continue from the luma result, so they then read and write the
        // destination in place.
        current = destination;
    }
    if (curve(mCurves1) || curve(mCurves2)) {
        // The points are neutral and the two amounts 0 because the luma pass has already applied
        // them; passing them again would count them twice.
        return KX_LOGGED(KXEffectsAdjustToneInterleaved(current, destination, &area, {0, 0, 0, 0}, {1, 1, 1, 1}, 0.0f,
                                                        0.0f, curve(mCurves1), curve(mCurves2)));
    }
    // With nothing to apply, the pixels still have to be copied, or the destination would stay
    // unfilled.
    return current == destination ? kKXNoError : KX_LOGGED(KXEffectsCopyImage(source, destination, &area));
}

int KXCoreFilterToneEnhancer::createAutoToneValues(const __KXImage* image, CFMutableDictionaryPtr& values)
{
    _KXVec4F black {};
    _KXVec4F white {1, 1, 1, 1};
    float brightness = 0;
    float contrast = 0;
    float shadows = 0;
    float hilites = 0;
    KX_TRY(KXEffectsAutoTone(image, &black, &white, &brightness, &contrast, &shadows, &hilites));
    // The automatic brightness is set as the exposure that brightens alike.
    float factor = 0;
    KX_TRY(KXEffectsBrightnessAltToExposure(brightness, &factor));
    // Inverts blackPoint() and whitePoint(): a black of 0.1 gives blacks of about -0.398, a white
    // of 0.9 gives whites of about 0.398. Exposure is the base-2 logarithm because rendering
    // raises 2 to it, so a factor of 2 becomes 1. Brightness is written as 0 so that it does not
    // add to that exposure.
    values = CFDictionary::make({{kKXToneEnhancerBlacks, -black.x / kPointStep},
                                 {kKXToneEnhancerWhites, (1 - white.x) / kPointStep},
                                 {kKXToneEnhancerBrightness, 0.0f},
                                 {kKXToneEnhancerExposure, std::log2(factor)},
                                 {kKXToneEnhancerContrast, contrast},
                                 {kKXToneEnhancerShadows, shadows},
                                 {kKXToneEnhancerHilites, hilites}});
    return kKXNoError;
}
