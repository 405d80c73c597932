/*
 * Turns a rough selection of a photo into a fine matte with an image-matting model. `initialize`
 * picks the model, `willEvaluate` prepares an sRGB photo, a mask of the same size and the list of
 * tiles, and the tensor callbacks then work on one tile per batch index, writing into one shared
 * output mask. `didEvaluate` merges that mask with the selection and refines its edges against the
 * photo. Versions 0 and 1 give the model a trimap, later ones the mask itself as a prompt.
 * `createRefinedMaskPixels` runs the whole sequence and may repeat it with version 1.
 */
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterJointBilateralUpsampler.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXString.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsMatting.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr CFStringRef kProblem = CFSTR("image-matting");
constexpr CFStringRef kVersion0Model = CFSTR("VynImageMattingV0");
constexpr CFStringRef kPreprocessing = CFSTR("preprocessing");
const QString kConfigBundle = QStringLiteral("image_matting");
/// The least value of a selected mask pixel.
constexpr uint16_t kSelected = 32768;
/// The quick mask's class of sky pixels.
constexpr uint16_t kClassSky = 40;

// Process-wide settings, written by `loadConfig` and read while jobs finish, hence atomic. Each is
// atomic by itself, so a reader can meet one new value beside an old one.
std::atomic<bool> sApplyJointBilateral = false;
std::atomic<float> sSpatialSigma = 6.0f;
std::atomic<float> sRangeSigma = 0.01f;
std::atomic<bool> sConfigRegistered = false;

// Exact, case-sensitive match; a null name matches nothing.
bool named(CFStringRef name, CFStringRef wanted)
{
    return name && CFStringCompare(name, wanted, 0) == kCFCompareEqualTo;
}

/// The grid of 512-pixel tiles over a region, row by row; tiles at the right and bottom reach beyond it.
std::vector<_KXRect> tileGrid(_KXRect region)
{
    const float side = float(KXCoreMLImageMatting::kTileSize);
    const _KXRect g = KXRectFToKXRectISQ(
        {float(region.x) / side, float(region.y) / side, float(region.width) / side, float(region.height) / side});
    std::vector<_KXRect> tiles;
    // Both loops include their upper bound, so there is one more row and column than `g` says.
    // With `g` 1 by 1 and a region at 0,0, the tiles start at (0,0), (512,0), (0,512) and
    // (512,512).
    for (int r = 0; r <= g.height; ++r)
        for (int c = 0; c <= g.width; ++c)
            tiles.push_back({region.x + KXCoreMLImageMatting::kTileSize * c,
                             region.y + KXCoreMLImageMatting::kTileSize * r, KXCoreMLImageMatting::kTileSize,
                             KXCoreMLImageMatting::kTileSize});
    return tiles;
}

/// Writes an image for diagnosis under "JOB-MODEL-what"; masks as RGB pictures.
void dump(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, const char* what, __KXImage* image, bool mask)
{
    // A null image is normal here: version 2 has no trimap to dump.
    if (!params.debugDump() || !image)
        return;
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(params.jobID())
                             .arg(model ? CFStringToQString(model->name()) : QString())
                             .arg(QLatin1String(what));
    // Holds a reference of its own, so the name `picture` can stand for either the image itself or
    // its RGB conversion. Errors are logged and not returned, so a failed dump doesn't stop the
    // matting.
    KXImagePtr picture = KXImagePtr::retain(image);
    if (mask && KX_LOGGED(KXImageCreateConverted(image, image->depth(), 3, picture.out())) != kKXNoError)
        return;
    KX_LOGGED(KXImageFormatDumpImage(picture.get(), CFString::make(name).get()));
}

} // namespace

// Leaves `version` untouched if the lookup fails.
int KXCoreMLImageMatting::latestVersion(int& version)
{
    int found = 0;
    KXString modelID;
    KX_TRY(KXCoreMLInferenceService::sharedInstance().latestModelIDForProblem(kProblem, found, modelID));
    // A found 2 is reported as 3, which runs the same model but lets `createRefinedMaskPixels`
    // fall back to version 1 on an empty result. Zero or less becomes 1, and other numbers pass
    // unchanged.
    version = found == 2 ? 3 : found <= 0 ? 1 : found;
    return kKXNoError;
}

void KXCoreMLImageMatting::registerConfig()
{
    // `exchange` returns the old value, so of several simultaneous callers just one goes on to
    // register.
    if (sConfigRegistered.exchange(true))
        return;
    KXConfig* config = KXConfig::sharedInstance();
    // Loads the present values at once; the callback below serves for later changes.
    loadConfig(config);
    if (config)
        KX_LOGGED(config->registerCallback(kConfigBundle, &KXCoreMLImageMatting::loadConfig));
}

void KXCoreMLImageMatting::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    bool flag = false;
    float number = 0;
    // A setting is stored only if its lookup succeeded, so a missing key keeps the value it had,
    // at first the default above.
    if (config->valueBool(kConfigBundle, QStringLiteral("apply_joint_bilateral"), flag) == kKXNoError)
        sApplyJointBilateral = flag;
    if (config->valueFloat(kConfigBundle, QStringLiteral("spatial_sigma"), number) == kKXNoError)
        sSpatialSigma = number;
    if (config->valueFloat(kConfigBundle, QStringLiteral("range_sigma"), number) == kKXNoError)
        sRangeSigma = number;
}

// These are starting values. `willEvaluate` resets the output processor before a run, and sets up
// the input processor from the model's manifest or from its own fallback numbers.
KXCoreMLImageMatting::KXCoreMLImageMatting()
{
    for (KXCoreMLImageProcessor* processor : {&mInputProcessor, &mOutputProcessor}) {
        processor->setImageMean(0.48145466f, 0.4578275f, 0.40821073f, 0.0f);
        processor->setImageStd(0.26862954f, 0.26130258f, 0.27577711f, 1.0f);
        processor->setResizeMode(KXCoreMLImageProcessor::Squash);
    }
}

void KXCoreMLImageMattingParams::setAIQuickMask(IKXSegmentMap* quickMask)
{
    // Takes a reference, so the map lives as long as these parameters or a copy of them.
    mAIQuickMask = KXSharedPtrCpp<IKXSegmentMap>::retain(quickMask);
}

int KXCoreMLImageMatting::initialize(const KXCoreMLImageMattingParams& params, KXCoreMLInferenceJob& job)
{
    KX_REQUIRE(params.mattingVersion() >= 0, kKXErrBadParam);
    // Clears what an earlier run left behind, since `didEvaluate` acts on the inversion flag and
    // the caller reads the empty flag.
    mTiles.clear();
    mEmptyMask = false;
    mMaskInverted = false;
    mParams = params;
    // From here on 3 is the same as 2. The fallback that sets them apart belongs to
    // `createRefinedMaskPixels`, which keeps the number it was given.
    if (mParams.mattingVersion() == 3)
        mParams.setMattingVersion(2);
    job.setProvider(this);
    // Versions 0 and 1 share one fixed model and differ only in how the trimap and tiles are made;
    // from 2 on the service looks the model up by version.
    if (mParams.mattingVersion() < 2) {
        job.setModelID(kVersion0Model);
        return kKXNoError;
    }
    KXString modelID;
    KX_TRY(KXCoreMLInferenceService::sharedInstance().modelIDForProblem(kProblem, mParams.mattingVersion(), modelID));
    job.setModelID(modelID.toCFString());
    return kKXNoError;
}

// Needs `mPreparedImage`, whose bounds the new mask takes. The result is a mask that matches the
// photo pixel for pixel and may be inverted to suit the model.
int KXCoreMLImageMatting::prepareMask()
{
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(mParams.inputMask(), &params));
    // The mask's format is kept but the photo's bounds replace its own, so the blit below
    // stretches a mask of another size to fit.
    params.bounds = mPreparedImage->bounds();
    params.dataSourceType = kKXImageDataSourceDefault;
    KXImagePtr prepared;
    KX_TRY(KXImageCreateWithParams3(params, prepared.out()));
    KX_TRY(KXImageBlit2(mParams.inputMask(), mParams.inputMask()->bounds(), prepared.get(), params.bounds,
                        kKXBlitModeDefault, nullptr));
    mPreparedMask = std::move(prepared);
    // The trimap versions take the selection as it is; the sky vote below needs a quick mask and a
    // version of at least 2.
    if (!mParams.aiQuickMask() || mParams.mattingVersion() < 2)
        return kKXNoError;
    // A selection that holds the sky rather than the objects is given to the model the other way round.
    const _KXRect m = mPreparedMask->bounds();
    const _KXRect q = mParams.aiQuickMask()->bounds();
    int64_t agree = 0;
    int64_t disagree = 0;
    for (int y = 0; y < m.height; ++y) {
        const uint16_t* row = mPreparedMask->pixel<uint16_t>(m.x, m.y + y);
        for (int x = 0; x < m.width; ++x) {
            uint16_t segment = 0;
            // Scales the position to the quick mask: with widths of 1000 and 250, x = 500 reads
            // column 125. The 64-bit product can't overflow where an `int` could. A point without
            // a value casts no vote.
            if (!mParams.aiQuickMask()->valueAtPoint(
                    {q.x + int(int64_t(x) * q.width / m.width), q.y + int(int64_t(y) * q.height / m.height)}, segment))
                continue;
            const bool selected = row[x] >= kSelected;
            // The low byte is the class and the high byte tells objects apart from the rest.
            // 0x0128 has class 40 and counts as sky despite its high byte, 0x0203 is an object,
            // and 0x0003 is neither and doesn't vote.
            const bool sky = (segment & 0xFF) == kClassSky;
            const bool object = !sky && (segment >> 8) != 0;
            agree += (selected && object) || (!selected && sky);
            disagree += (selected && sky) || (!selected && object);
        }
    }
    // A tie keeps the selection as it is. The flag is set only after the inversion worked, and
    // tells `didEvaluate` to turn the result back.
    if (disagree > agree) {
        KX_TRY(KXEffectsInvert(mPreparedMask.get(), mPreparedMask.get(), &m));
        mMaskInverted = true;
    }
    return kKXNoError;
}

// Marks a band of fixed width along the selection's edge as unknown and tiles the whole photo.
int KXCoreMLImageMatting::prepareTrimapVersion0()
{
    KX_TRY(KXImageCreateCopy(mPreparedMask.get(), mTrimap.out()));
    const _KXRect bounds = mPreparedMask->bounds();
    // The band follows the shorter side: 1000 by 800 pixels with an unknown size of 0.05 gives 40,
    // and fractions are dropped.
    const int r = int(float(std::min(bounds.width, bounds.height)) * mParams.unknownSize());
    KX_TRY(KXEffectsMarkTrimapBand(mPreparedMask.get(), mTrimap.get(), r));
    mTiles = tileGrid(mPreparedImage->bounds());
    return kKXNoError;
}

int KXCoreMLImageMatting::prepareTrimapVersion1(int threads, __KXProgress* progress)
{
    // The model only sees the tiles that hold some of the band.
    KX_TRY(KXImageCreateCopy(mPreparedMask.get(), mTrimap.out()));
    std::vector<_KXRect> tiles;
    KX_TRY(KXEffectsAutomagicTrimap(mPreparedImage.get(), mPreparedMask.get(), mParams.unknownSize(), mTrimap.get(),
                                    threads, progress, tiles));
    const _KXRect image = mPreparedImage->bounds();
    mTiles.clear();
    // The tiles come relative to the photo's corner and are shifted to its coordinates: with the
    // photo at (100,50), a tile at (512,0) becomes (612,50).
    for (const _KXRect& tile : tiles)
        mTiles.push_back({image.x + tile.x, image.y + tile.y, tile.width, tile.height});
    return kKXNoError;
}

// Runs before the tensors are filled and builds all they need. The order matters: the mask takes
// its bounds from the prepared photo, and the trimap is made from both.
int KXCoreMLImageMatting::willEvaluate(const KXCoreMLEvaluateParams& evaluate, KXCoreMLModel* model,
                                       __KXProgress* progress)
{
    dump(evaluate, model, "image", mParams.inputImage(), false);
    dump(evaluate, model, "mask", mParams.inputMask(), true);
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    // Both tests are needed, since the entry can be absent or present with a null dictionary.
    if (const auto preprocessing = manifest ? manifest->find<CFDictionaryRef>(kPreprocessing) : std::nullopt;
        preprocessing && *preprocessing) {
        KX_TRY(mInputProcessor.fromConfig(*preprocessing));
    } else {
        mInputProcessor.setImageMean(0.485f, 0.456f, 0.406f, 0.0f);
        mInputProcessor.setImageStd(0.229f, 0.224f, 0.225f, 1.0f);
        mInputProcessor.setResizeMode(KXCoreMLImageProcessor::Squash);
    }
    // Mask and trimap must be resized like the photo, or they wouldn't line up with it in the
    // model. Mean 0 and deviation 1 leave their values unscaled.
    mOutputProcessor.setResizeMode(mInputProcessor.resizeMode());
    mOutputProcessor.setImageMean(0, 0, 0, 0);
    mOutputProcessor.setImageStd(1, 1, 1, 1);

    KXImagePtr prepared;
    // The conversion writes into a copy, because `refineWithGuide` still needs the photo as given.
    KX_TRY(KXImageCreateCopy(mParams.inputImage(), prepared.out()));
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    KX_TRY(KXColorProfileConvertProfile(mParams.colorProfile(), srgb.get(), mParams.inputImage(), prepared.get(),
                                        mParams.inputImage()->bounds(), kKXRenderingIntentRelativeColorimetric));
    mPreparedImage = std::move(prepared);
    KX_TRY(prepareMask());
    // An empty trimap is how `didEvaluate` knows that there is no band to merge, so one from an
    // earlier run must go.
    mTrimap.reset();
    // From version 2 on, the model sees the whole photo as a single tile.
    if (mParams.mattingVersion() == 0)
        KX_TRY(prepareTrimapVersion0());
    else if (mParams.mattingVersion() == 1)
        KX_TRY(prepareTrimapVersion1(int(evaluate.maxThreads()), progress));
    else
        mTiles = {mPreparedImage->bounds()};
    // Starts as the selection, so places that no tile covers, as version 1 allows, keep a sensible
    // value.
    KX_TRY(KXImageCreateCopy(mPreparedMask.get(), mOutputMask.out()));
    dump(evaluate, model, "image-post", mPreparedImage.get(), false);
    dump(evaluate, model, "mask-post", mPreparedMask.get(), true);
    dump(evaluate, model, "trimap-post", mTrimap.get(), true);
    return kKXNoError;
}

int KXCoreMLImageMatting::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batchIndex,
                                            KXCoreMLTensor& tensor)
{
    // The batch index is the index of the tile.
    KX_REQUIRE(batchIndex >= 0 && batchIndex < batchCount(), kKXErrBadParam);
    const _KXRect tile = mTiles[size_t(batchIndex)];
    if (named(name, CFSTR("image")) || named(name, CFSTR("input"))) {
        KX_TRY(mInputProcessor.inputDataToTensor(mPreparedImage.get(), tile, tensor[0], kKXBlitModeBilinear));
        return kKXNoError;
    }
    if (named(name, CFSTR("prompt"))) {
        // A tensor of rank 3 has no batch dimension and is filled directly; otherwise its first
        // item is used.
        KXCoreMLTensor whole = tensor.shape().size() == 3 ? tensor : tensor[0];
        KX_TRY(mOutputProcessor.inputDataToTensor(mPreparedMask.get(), tile, whole, kKXBlitModeBilinear));
        return kKXNoError;
    }
    // Any other name is taken to be the trimap, which exists for versions 0 and 1 only.
    KXCoreMLTensor first = tensor[0];
    KX_TRY(mOutputProcessor.inputDataToTensor(mTrimap.get(), tile, first, kKXBlitModeArea));
    // One-hot over background, unknown and foreground, which a tensor of another rank or of fewer channels can't hold.
    // The processor has already refused a tensor of anything but floats.
    const KXCoreMLShape shape = first.shape();
    KX_REQUIRE(shape.size() == 3 && shape[0] >= 3, kKXErrBadData);
    const KXCoreMLStrides strides = first.strides();
    float* values = first.data<float>();
    for (int64_t y = 0; y < shape[1]; ++y)
        for (int64_t x = 0; x < shape[2]; ++x) {
            // Strides count floats. With strides 262144, 512 and 1, the point x = 2, y = 1 lies at
            // 514, and its three channels at 514, 262658 and 524802.
            const int64_t at = y * strides[1] + x * strides[2];
            // Has to be read before the next line, which overwrites the same place in channel 0.
            const float t = values[at];
            // The three tests leave no gap and no overlap: 0.2 gives 1, 0, 0, then 0.5 gives 0, 1,
            // 0, and 0.9 gives 0, 0, 1.
            values[at] = double(t) <= 1.0 / 3.0 ? 1.0f : 0.0f;
            values[strides[0] + at] = double(t) > 1.0 / 3.0 && t < 2.0f / 3.0f ? 1.0f : 0.0f;
            values[2 * strides[0] + at] = t >= 2.0f / 3.0f ? 1.0f : 0.0f;
        }
    return kKXNoError;
}

int KXCoreMLImageMatting::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                               const KXCoreMLTensor& tensor)
{
    // The output mask is made by `willEvaluate`, so an answer that arrives without that
    // preparation is refused.
    KX_REQUIRE(batchIndex >= 0 && batchIndex < batchCount() && mOutputMask, kKXErrBadParam);
    KX_TRY(mOutputProcessor.outputDataFromTensor(tensor[0], mOutputMask.get(), mTiles[size_t(batchIndex)],
                                                 kKXBlitModeDefault));
    return kKXNoError;
}

// Merges, checks, turns back and refines, in that order. An error in one of these steps is
// returned at once; otherwise the incoming status comes back unchanged.
int KXCoreMLImageMatting::didEvaluate(const KXCoreMLEvaluateParams& evaluate, KXCoreMLModel* model, int status,
                                      __KXProgress* progress)
{
    // Preparation may have failed before the masks existed. The first error is then passed on, and
    // a success without masks becomes `kKXErrNoObject`.
    KX_REQUIRE(mOutputMask && mPreparedMask, status != kKXNoError ? status : int(kKXErrNoObject));
    const _KXRect bounds = mOutputMask->bounds();
    // The model decides the unknown band only; elsewhere the selection stands.
    if (mTrimap)
        KX_TRY(KXEffectsApplyMaskToMaskWithTrimap(mPreparedMask.get(), mTrimap.get(), mOutputMask.get(), &bounds));
    // Judges the model's own answer, so it comes before the inversion is undone: an empty matte
    // would otherwise look full.
    if (mParams.mattingVersion() == 2)
        KX_TRY(KXEffectsIsMaskEmpty(mOutputMask.get(), bounds, 0.5f, mEmptyMask));
    // Undoes the inversion from `prepareMask`, so the caller gets the side that was selected.
    if (mMaskInverted)
        KX_TRY(KXEffectsInvert(mOutputMask.get(), mOutputMask.get(), &bounds));
    dump(evaluate, model, "output", mOutputMask.get(), true);
    // The setting matters for versions 0 and 1 only; from 2 on the mask is refined in any case.
    if (sApplyJointBilateral || mParams.mattingVersion() >= 2)
        KX_TRY(refineWithGuide(evaluate, progress));
    dump(evaluate, model, "output-post", mOutputMask.get(), true);
    return status;
}

// Upsamples the mask jointly with the photo, so its edges follow those in the picture, and
// replaces `mOutputMask` with the result.
int KXCoreMLImageMatting::refineWithGuide(const KXCoreMLEvaluateParams& evaluate, __KXProgress* progress)
{
    // The photo as given guides the edges, not its sRGB copy.
    const auto upsampler = KXMakeShared<KXCoreFilterJointBilateralUpsampler>();
    upsampler->setSpatialSigma(sSpatialSigma);
    upsampler->setRangeSigma(sRangeSigma);
    upsampler->setUsePyramid(true);
    upsampler->setGuideImage(KXCoreImage::imageFromKXImage(mParams.inputImage()).get());
    upsampler->setInputImage(KXCoreImage::imageFromKXImage(mOutputMask.get()).get());
    const KXSharedPtrCpp<KXCoreImage> refined = upsampler->outputImage();
    const auto job = KXMakeShared<KXCorePixelJob>(refined, KXCorePixelJob::kRenderModeAuto);
    job->setUseGPU(true, false);
    // A limit of 0 threads is raised to 1.
    job->setThreads(int(std::max<uint64_t>(evaluate.maxThreads(), 1)));
    job->setProgress(progress);
    job->setPixelOriginToZero(false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job.get()));
    // A failed render leaves the mask as it was.
    mOutputMask = KXImagePtr::retain(job->pixels());
    return kKXNoError;
}

// Runs a complete matting and waits for it. On success the caller owns one reference to `out` and
// must release it; on failure `out` is null. The photo's values are read as ProPhoto with the
// profile named below, so they must be in that space.
int KXCoreMLImageMatting::createRefinedMaskPixels(__KXImage* image, IKXSegmentMap* quickMask, __KXImage* mask,
                                                  int mattingVersion, int priority, uint64_t threads,
                                                  __KXProgress* progress, __KXImage*& out)
{
    out = nullptr;
    KXCoreMLImageMattingParams params;
    params.setInputImage(image);
    params.setInputMask(mask);
    params.setColorProfile(KXColorProfileCreateStandard(kKXColorProfileProPhoto22).get());
    params.setAIQuickMask(quickMask);
    params.setMattingVersion(mattingVersion);
    // Captures `params` by reference, so the version changed below takes effect in the second run.
    // Each run makes a new provider, so nothing carries over from the first.
    const auto run = [&](KXSharedPtrCpp<KXCoreMLImageMatting>& matting) {
        KXCoreMLInferenceJob job;
        job.setProgress(progress);
        job.setPriority(uint64_t(int64_t(priority)));
        job.setMaxThreads(threads);
        matting = KXMakeShared<KXCoreMLImageMatting>();
        KX_TRY(matting->initialize(params, job));
        KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
        return int(kKXNoError);
    };
    KXSharedPtrCpp<KXCoreMLImageMatting> matting;
    KX_TRY(run(matting));
    // Only a request for 3 gets the second try, with the trimap method; a request for 2 returns
    // its empty mask as it is.
    if (mattingVersion == 3 && matting->emptyMask()) {
        params.setMattingVersion(1);
        KX_TRY(run(matting));
    }
    // Takes a reference of its own before `matting` goes away, and `detach` hands it over to the
    // caller.
    out = KXImagePtr::retain(matting->outputMask()).detach();
    return kKXNoError;
}
