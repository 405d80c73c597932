/*
 * Builds the image graph of a photo's RAW development. `outputImage` syncs the settings, decides a
 * ChainPlan, makes the stages that the plan asks for, and then links them by feeding each one's
 * output image to the next. The plan is the single source of which optional stages run, and the
 * colour stage's forward table is shared by the stages that follow it. The two adjustment-image
 * functions walk a finished chain from its end, using the reverse gamma as the joint where another
 * working image can be put in.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWColorAdv.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringe.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringeEx.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringeExEdge.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringeExMask.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDistortion.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGamma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLumNoise.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLut.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWNoise.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWOutput.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWSharpen.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorCorrection.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Rawlix/IKXRawlixData.h"

// The develop chain: the tone and colour stage, then in YCbCr noise reduction and sharpening, then back in RGB the
// colour tables and the output stage, and last the lens geometry. Each stage is fed the previous one's image.

namespace {

// The cast is unchecked: the caller must name the class with which the slot was filled. An empty
// slot gives null.
template <class Stage>
Stage* as(const KXSharedPtrCpp<KXCoreFilter>& filter)
{
    return static_cast<Stage*>(filter.get());
}

/// Makes a kept stage when it is missing.
template <class Stage, class... Arguments>
void ensure(KXSharedPtrCpp<KXCoreFilter>& stage, Arguments... arguments)
{
    // The arguments count only when the stage is first made; a later call with different ones
    // keeps the old stage.
    if (!stage)
        stage = KXMakeShared<Stage>(arguments...);
}

/// Feeds the image into a stage and gives the stage's output.
KXSharedPtrCpp<KXCoreImage> feed(KXCoreFilter& stage, const KXSharedPtrCpp<KXCoreImage>& image)
{
    stage.setInputImage(image.get());
    return stage.outputImage();
}

} // namespace

KXCoreFilterRAWColorAdv* KXCoreFilterRAWDecodeStage2::colorAdvFilter() const
{
    return as<KXCoreFilterRAWColorAdv>(mColorAdv);
}

KXCoreFilterRAWLut* KXCoreFilterRAWDecodeStage2::lutFilter() const
{
    return as<KXCoreFilterRAWLut>(mLut);
}

KXCoreFilterRAWGamma* KXCoreFilterRAWDecodeStage2::forwardGammaFilter() const
{
    return as<KXCoreFilterRAWGamma>(mForwardGamma);
}

KXCoreFilterRAWGamma* KXCoreFilterRAWDecodeStage2::reverseGammaFilter() const
{
    return as<KXCoreFilterRAWGamma>(mReverseGamma);
}

// Recognises the reverse gamma by its having neither YCbCr flag. The forward gamma has neither
// flag as well when defringing is on, so a search must start at the chain's end, where the reverse
// gamma is met first.
bool KXCoreFilterRAWDecodeStage2::isGammaFilterBeforeLut(const KXCoreFilter* filter)
{
    const auto* gamma = dynamic_cast<const KXCoreFilterRAWGamma*>(filter);
    return gamma && !gamma->toYCbCr() && !gamma->fromYCbCr();
}

KXCoreFilterRAWDecodeStage2::ChainPlan KXCoreFilterRAWDecodeStage2::planChain()
{
    ChainPlan plan;
    // When details are off the amounts stay 0, but a RAW photo still runs its sharpening and noise
    // stages below; only a non-RAW image skips them for zero amounts.
    if (enableDetails() && !mDisableClassicNoiseAndSharpen) {
        plan.sharpness = sharpness();
        plan.masking = masking();
        plan.denoiseLuma = denoiseLuma();
        plan.lumaRadius = denoiseLumaRadius();
        plan.denoiseChroma = denoiseChroma();
        plan.chromaRadius = denoiseChromaRadius();
    }
    const bool isRaw = !isNonRaw();
    plan.usesSharpen = isRaw || plan.sharpness != 0 || plan.masking != 0;
    plan.usesNoise
        = isRaw || plan.denoiseLuma != 0 || plan.lumaRadius != 0 || plan.denoiseChroma != 0 || plan.chromaRadius != 0;
    // For a non-RAW image with only a luminance amount of 20, denoise version 0 runs just the two
    // noise passes, which then treat luminance too; version 1 adds the separate luminance stage
    // and takes that work from them.
    plan.usesLumNoise = denoiseVersion() >= 1 && (isRaw || plan.denoiseLuma != 0 || plan.lumaRadius != 0);
    // This overrides the choices above, even for a RAW photo. The amounts stay in the plan and
    // still reach the colour stage.
    IKXRawlixData* data = rawData();
    if (data && data->isDetailOff())
        plan.usesSharpen = plan.usesNoise = plan.usesLumNoise = false;

    // The record is loaded before the proxy builder is asked for automatic correction. Vignetting
    // needs no stage here, as its amount goes to the colour stage. Without a proxy builder
    // `usesDistortion` stays false, whatever the distortion amount.
    if (enableLensCorrect()) {
        LoadLensParams();
        plan.distortionAmount = distortion();
        plan.vignetteAmount = vignette();
        if (KXRawProxyBuilder* proxy = rawProxy()) {
            // The proxy builder is shared with the photo's other filters, hence the lock around
            // reading its flag.
            const StMutexLocker lock(data->mutex());
            plan.usesDistortion = proxy->autoLensCorrection() || plan.distortionAmount != 0;
        }
    } else {
        ResetLensParams();
    }
    return plan;
}

void KXCoreFilterRAWDecodeStage2::setUpColorStage(KXCoreFilterRAWColorAdv& color, const ChainPlan& plan)
{
    KXRawProxyBuilder* proxy = rawProxy();
    // Kelvin white balance is passed on as a picked colour, each channel being the largest one
    // divided by it: RGB 0.5, 1, 0.8 gives 2, 1, 1.25. Relative temperature and tint are set to 0
    // so that they do not shift the balance a second time. Only the colour stage is changed; this
    // filter's own parameters stay as they were.
    if (supportsKelvin() && useKelvin()) {
        const KXRawVec3 rgb = proxy->RGBfromColorTempTint(tempKelvin(), tintKelvin());
        const float most = std::max({rgb[0], rgb[1], rgb[2]});
        color.setWBPick(true);
        color.setWBPickColor({most / rgb[0], most / rgb[1], most / rgb[2]});
        color.setTemp(0);
        color.setTint(0);
    } else {
        color.setTemp(temp());
        color.setTint(tint());
        color.setWBPick(wbPick());
        color.setWBPickColor(wbPickColor());
    }

    color.setScaleFactor(scaleFactor());
    color.setFilteredImageRectAt100(filteredImageRectAt100());
    color.setRawDataRef(rawDataRef());
    color.setExposure(exposure() + mBias.exposure);
    color.setWhites(whites() + mBias.whites);
    color.setBlacks(blacks() + mBias.blacks);
    color.setDehaze(dehaze() + mBias.dehaze);
    color.setSaturation(saturation() + mBias.saturation);
    color.setShadows(shadows() + mBias.shadows);
    color.setHilites(hilites() + mBias.highlights);
    color.setMidtones(midtones() + mBias.midtones);
    color.setContrast(contrast() + mBias.contrast);
    color.setBrightness(brightness() + mBias.brightness);
    color.setStructure(structure() + mBias.structure);
    for (int index = 0; index < 3; ++index)
        color.setInputImageAtIndex(index, inputImageAtIndex(index));
    // These amounts come from the plan and not from the getters, so they are 0 while lens
    // correction is off.
    color.setDistortion(plan.distortionAmount);
    color.setVignette(plan.vignetteAmount);
    color.setVignetteMidPt(vignetteMitPt());
    color.setDefringePurple(0);
    color.setDefringeGreen(0);
    color.setSharpness(plan.sharpness);
    color.setMasking(plan.masking);
    color.setDenoiseLuma(plan.denoiseLuma);
    color.setDenoiseLumaRadius(plan.lumaRadius);
    color.setDenoiseChroma(plan.denoiseChroma);
    color.setDenoiseChromaRadius(plan.chromaRadius);
    color.setHighlightRecoveryV2(highlightRecoveryV2());
    color.setDefringeExStrength(defringeExStrength());
    color.setDecodeMode(decodeMode());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWDecodeStage2::runDetailStages(KXSharedPtrCpp<KXCoreImage> current,
                                                                         const ChainPlan& plan, KXCoreImage* forwardLut,
                                                                         bool defringe)
{
    const float scale = scaleFactor();
    __KXDocRawData* reference = rawDataRef();
    // Made anew for each chain, unlike the stages kept by `ensure`. A pointer obtained earlier
    // from `forwardGammaFilter` may no longer be valid after this.
    mForwardGamma = KXMakeShared<KXCoreFilterRAWGamma>();
    KXCoreFilterRAWGamma& forward = *forwardGammaFilter();
    forward.setScaleFactor(scale);
    forward.setLut(forwardLut);
    // Defringing also needs the RGB image before clamping, so in that case the conversion to YCbCr
    // is left to a second gamma stage below.
    forward.setToYCbCr(!defringe);
    current = feed(forward, current);
    if (defringe) {
        ensure<KXCoreFilterRAWDefringe>(mDefringe);
        const auto clamped = KXMakeShared<KXCoreFilterRAWGamma>();
        clamped->setToYCbCr(true);
        clamped->setClampValue(1);
        clamped->setScaleFactor(scale);
        auto& stage = *as<KXCoreFilterRAWDefringe>(mDefringe);
        stage.setScaleFactor(scale);
        stage.setRawDataRef(reference);
        // The defringe stage gets two versions of the picture: the unclamped RGB one here, and the
        // YCbCr one clamped at 1 as its main input.
        stage.setUnclampedImage(current.get());
        current = feed(stage, feed(*clamped, current));
    }

    if (plan.usesLumNoise) {
        mLumNoise->setScaleFactor(scale);
        as<KXCoreFilterRAWLumNoise>(mLumNoise)->setRawDataRef(reference);
        current = feed(*mLumNoise, current);
    }
    if (plan.usesNoise) {
        // The passes run in sequence, the horizontal one working on the vertical one's result.
        // They handle luminance only if the separate luminance stage did not.
        for (KXCoreFilter* pass : {mVerticalNoise.get(), mHorizontalNoise.get()}) {
            auto* noise = static_cast<KXCoreFilterRAWNoise*>(pass);
            noise->setScaleFactor(scale);
            noise->setLumNoise(!plan.usesLumNoise);
            noise->setRawDataRef(reference);
            current = feed(*noise, current);
        }
    }
    // No conversion follows on this path, so the sharpening stage must itself hand back RGB.
    // Without sharpening, the gamma stage below does the conversion.
    if (plan.usesSharpen) {
        mSharpen->setScaleFactor(scale);
        as<KXCoreFilterRAWSharpen>(mSharpen)->setRawDataRef(reference);
        return feed(*mSharpen, current);
    }
    const auto fromYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
    fromYCbCr->setFromYCbCr(true);
    return feed(*fromYCbCr, current);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWDecodeStage2::runColorTables(KXSharedPtrCpp<KXCoreImage> current,
                                                                        KXCoreImage* forwardLut, bool extendedDefringe)
{
    const float scale = scaleFactor();
    __KXDocRawData* reference = rawDataRef();
    // This is the stage that `isGammaFilterBeforeLut` looks for. Setting a YCbCr flag on it would
    // make both adjustment-image functions miss it.
    mReverseGamma = KXMakeShared<KXCoreFilterRAWGamma>();
    KXCoreFilterRAWGamma& reverse = *reverseGammaFilter();
    reverse.setScaleFactor(scale);
    reverse.setIsReverse(true);
    // It has to be the table given to the forward gamma, or the reverse would not undo it.
    reverse.setLut(forwardLut);
    current = feed(reverse, current);

    mLut = KXMakeShared<KXCoreFilterRAWLut>();
    KXCoreFilterRAWLut& lut = *lutFilter();
    lut.setScaleFactor(scale);
    lut.setRawDataRef(reference);
    lut.setLut(forwardLut);
    current = feed(lut, current);
    if (!extendedDefringe)
        return current;

    // Both conversions around the extended defringing carry a YCbCr flag, so a walk down the chain
    // passes them by and goes on to the reverse gamma.
    const auto toYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
    toYCbCr->setToYCbCr(true);
    toYCbCr->setFloat16(false);
    current = feed(*toYCbCr, current);
    // The array order is the processing order: edges, then mask, then the defringing itself, each
    // fed with the result before it.
    const KXSharedPtrCpp<KXCoreFilterRAWBase> stages[] {KXMakeShared<KXCoreFilterRAWDefringeExEdge>(),
                                                        KXMakeShared<KXCoreFilterRAWDefringeExMask>(),
                                                        KXMakeShared<KXCoreFilterRAWDefringeEx>()};
    for (const KXSharedPtrCpp<KXCoreFilterRAWBase>& stage : stages) {
        stage->setScaleFactor(scale);
        stage->setRawDataRef(reference);
        current = feed(*stage, current);
    }
    const auto fromYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
    fromYCbCr->setFromYCbCr(true);
    fromYCbCr->setFloat16(false);
    return feed(*fromYCbCr, current);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWDecodeStage2::runFinalStages(KXSharedPtrCpp<KXCoreImage> current,
                                                                        const ChainPlan& plan)
{
    const float scale = scaleFactor();
    __KXDocRawData* reference = rawDataRef();
    auto& output = *as<KXCoreFilterRAWOutput>(mOutput);
    output.setScaleFactor(scale);
    output.setRawDataRef(reference);
    // The output stage also receives this filter's own input 0, the demosaiced image, beside the
    // developed one.
    output.setChromaImage(inputImageAtIndex(0));
    output.setShowLumaOnly(showLumaOnly());
    output.setShowChromaOnly(showChromaOnly());
    output.setShowEdgesOnly(showEdgesOnly());
    current = feed(output, current);

    if (plan.usesDistortion) {
        auto& distortion = *as<KXCoreFilterRAWDistortion>(mDistortion);
        distortion.setFilteredImageRectAt100(filteredImageRectAt100());
        distortion.setOrigImageRectAt100(origImageRectAt100());
        distortion.setScaleFactor(scale);
        distortion.setRawDataRef(reference);
        current = feed(distortion, current);
    }
    // `outputImage` does not make this stage, so it runs only if the slot was filled elsewhere.
    if (mColorCorrection)
        current = feed(*mColorCorrection, current);
    return current;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWDecodeStage2::outputImage()
{
    noteMissing(nullptr);
    // The settings, the lens record and the profiles are brought up to date before any stage is
    // set up, because the stages reach the shared proxy builder through the raw-data reference.
    syncProcessSettingsToProxy();
    const ChainPlan plan = planChain();
    if (rawData()) {
        loadCameraProfile();
        loadLookProfile();
    }

    ensure<KXCoreFilterRAWColorAdv>(mColorAdv);
    // `runDetailStages` and `runFinalStages` use the optional stages without a null check, so the
    // flags tested here must be the same ones tested there.
    if (plan.usesLumNoise)
        ensure<KXCoreFilterRAWLumNoise>(mLumNoise);
    if (plan.usesNoise) {
        // The constructor argument is what tells the vertical pass from the horizontal one.
        ensure<KXCoreFilterRAWNoise>(mVerticalNoise, true);
        ensure<KXCoreFilterRAWNoise>(mHorizontalNoise, false);
    }
    if (plan.usesSharpen)
        ensure<KXCoreFilterRAWSharpen>(mSharpen);
    if (plan.usesDistortion)
        ensure<KXCoreFilterRAWDistortion>(mDistortion);
    ensure<KXCoreFilterRAWOutput>(mOutput, true);

    KXCoreFilterRAWColorAdv& color = *colorAdvFilter();
    setUpColorStage(color, plan);
    KXSharedPtrCpp<KXCoreImage> current = color.outputImage();
    // Noted now because `current` is moved through the later stages and ends up as the last one's
    // image, which no longer tells whether the colour stage succeeded.
    const bool developed = bool(current);
    if (!developed)
        noteMissing(rawData() ? "a picture for its colour stage" : "sensor data");
    KXCoreImage* forwardLut = color.forwardLut();

    bool defringe = false;
    bool extendedDefringe = false;
    // Without sensor data there is no proxy builder to read, and nothing to defringe.
    if (const KXRawProxyBuilder* proxy = rawProxy()) {
        defringe = proxy->processParams().defringePurple != 0 || proxy->processParams().defringeGreen != 0;
        extendedDefringe = proxy->processParams().defringeExStrength > 0;
    }
    current = runDetailStages(std::move(current), plan, forwardLut, defringe);
    current = runColorTables(std::move(current), forwardLut, extendedDefringe);
    current = runFinalStages(std::move(current), plan);
    // Every stage is made anew either way; without a colour picture the chain has failed, and gives no image.
    return developed ? current : nullptr;
}

// Follows input 0 from the last stage downwards and returns what feeds the first matching gamma.
// It gives null on reaching an image without a root filter, or a filter without an input, before
// finding one.
KXCoreImage* KXCoreFilterRAWDecodeStage2::getAdjustmentImage(KXCoreImage* image)
{
    while (image) {
        const KXCoreFilter* filter = image->rootFilter();
        KXCoreImage* below = filter ? filter->inputImageAtIndex(0) : nullptr;
        if (!filter || !below)
            return nullptr;
        if (isGammaFilterBeforeLut(filter))
            return below;
        image = below;
    }
    return nullptr;
}

// Collects filters from the end down to the reverse gamma, then replays them backwards. A chain of
// reverse gamma, colour tables and output is gathered as output, tables, gamma, and run as gamma,
// tables, output. If no such gamma is found, everything down to the source is replayed on
// `adjustment`; a null chain returns `adjustment` itself.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWDecodeStage2::createImageFromAdjustmentImage(KXCoreImage* chain,
                                                                                        KXCoreImage* adjustment)
{
    std::vector<KXSharedPtrCpp<KXCoreFilter>> filters;
    for (KXCoreImage* image = chain; image;) {
        // Working on copies keeps the new input image out of the filters that the original chain
        // still uses.
        KXSharedPtrCpp<KXCoreFilter> filter = image->rootFilterCopy();
        if (!filter)
            break;
        const bool last = isGammaFilterBeforeLut(filter);
        // `image` is borrowed from the filter, which stays alive because the vector takes it over
        // on the next line.
        image = filter->inputImageAtIndex(0);
        filters.push_back(std::move(filter));
        if (last)
            break;
    }
    KXSharedPtrCpp<KXCoreImage> current = KXRetain(adjustment);
    for (auto filter = filters.rbegin(); filter != filters.rend(); ++filter)
        current = feed(**filter, current);
    return current;
}

int KXCoreFilterRAWDecodeStage2::createTransformedImage(float scale, KXCoreImage* image,
                                                        KXSharedPtrCpp<KXCoreImage>& out)
{
    // With lens correction off the caller gets the same image back, retained, and `scale` has no
    // effect.
    if (!enableLensCorrect()) {
        out = KXRetain(image);
        return kKXNoError;
    }
    out = nullptr;
    // A separate stage is kept for this, since stand-alone mode and the caller's scale would
    // otherwise carry over to the distortion stage of the main chain.
    ensure<KXCoreFilterRAWDistortion>(mStandAloneDistortion);
    auto& distortion = *as<KXCoreFilterRAWDistortion>(mStandAloneDistortion);
    distortion.setFilteredImageRectAt100(filteredImageRectAt100());
    distortion.setOrigImageRectAt100(origImageRectAt100());
    distortion.setRawDataRef(rawDataRef());
    distortion.setInputImage(image);
    distortion.setScaleFactor(scale);
    distortion.setStandAloneMode(true);
    out = distortion.outputImage();
    // On failure `out` is null and the error is logged, so callers can test either one.
    return out ? kKXNoError : KX_LOGGED(kKXErrNoObject);
}
