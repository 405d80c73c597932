/*
 * Builds two pixel masks, one from estimated depth and one from the sky found in the photo, and
 * combines each with the mask image passed in. In both classes createBrushImage() clears the
 * output and lets brushPixelsByRequest() choose between cachePixels(), which obtains missing
 * pixels first, and createPixelImage(), which draws from pixels already held. Depth comes from the
 * cached item or a model run, sky from KXSkyMask by way of loadSkyMask(). mPixelsScale and, for
 * the sky, mValid describe the held pixels, so they must change along with them.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleDepthEstimation.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterJointBilateralUpsampler.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterDecal.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/KXCoreMLDepthEstimation.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

namespace {

// Both classes archive under this key, but for depth it holds the model version and for the sky
// the version that selects the inversion rule.
constexpr CFStringRef kKeyVersion = CFSTR("version");
constexpr CFStringRef kKeyPostProcessVersion = CFSTR("post_process_version");
constexpr CFStringRef kDepthProblem = CFSTR("depth-estimation");

// Turns the pixels held in memory, and succeeds without doing anything when there are no valid
// mips, since a mask may be rotated before its pixels are built. The depth mask passes false for
// originToZero and the sky mask true.
int rotateMips(KXCoreStackMaskBundle& bundle, const KXCoreRotateParams& params, bool originToZero)
{
    IKXCoreStackCtrlr* ctrlr = bundle.stackCtrlr();
    if (KXCoreStackMips* mips = bundle.stackMips(); mips && mips->isValid())
        KX_TRY(mips->rotate(params, ctrlr->preferGPU(), ctrlr->maxCPUs(), originToZero));
    return kKXNoError;
}

} // namespace

KXCoreStackMaskBundleDepthEstimation::KXCoreStackMaskBundleDepthEstimation()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleDepthEstimation", "Depth"));
}

int KXCoreStackMaskBundleDepthEstimation::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                     CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleDepthEstimation>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleDepthEstimation::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleDepthEstimation>(*this, kSettings, info);
    return kKXNoError;
}

// Turns the base state, the mips and then the stored copy, stopping at the first failure. The
// stored copy has to follow the mips, or a later loadCachedItem() would bring back pixels in the
// old orientation.
int KXCoreStackMaskBundleDepthEstimation::rotate(const KXCoreRotateParams& params)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    KX_TRY(rotateMips(*this, params, false));
    if (cachedItem() && params.rotateCachedItems) {
        KXCoreStackCachedItemReadParams read;
        read.photoID = ctrlr->modelID();
        read.threadCount = cacheThreadCount();
        KX_TRY(cachedItem()->rotate(read, params, nullptr));
    }
    return kKXNoError;
}

int KXCoreStackMaskBundleDepthEstimation::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                           KXSharedPtrCpp<KXCoreImage>& out)
{
    return KX_LOGGED(createBrushImagePixels(params, input, out));
}

int KXCoreStackMaskBundleDepthEstimation::createBrushImagePixels(KXCoreStackCreateImageParams& params,
                                                                 KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    // The first callback may run the model and then draws; the second only draws and needs mips to
    // exist, because createPixelImage() uses them without a check.
    return brushPixelsByRequest(
        params, input, out, [&] { return cachePixels(params, input, out); },
        [&] { return createPixelImage(params, input, out); });
}

// Makes sure that mips exist, then draws. Missing pixels are looked for in the cached item first;
// failing that, a reduced photo goes through the depth model, the answer is brought to photo
// resolution and handed to setPixels(). An error on the way returns before setPixels(), so a
// failed build leaves no half-made pixels behind.
int KXCoreStackMaskBundleDepthEstimation::cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                      KXSharedPtrCpp<KXCoreImage>& out)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Renders an image synchronously into pixels, for both the model's input and the upsampled
    // depth. The pixel origin is kept rather than moved to zero.
    const auto render = [&](KXCoreImage* image, KXImagePtr& pixels) -> int {
        auto job = KXMakeShared<KXCorePixelJob>();
        job->setImage(image);
        job->setUseGPU(ctrlr->preferGPU(), false);
        job->setThreads(ctrlr->maxCPUs());
        job->setProgress(params.progress());
        job->setPixelOriginToZero(false);
        KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
        pixels = job->pixelsShared();
        return kKXNoError;
    };
    // The order matters: mips in memory spare the cache lookup, and a cache hit spares the model
    // run.
    if (!stackMips() && !loadCachedItem(ctrlr->modelID())) {
        const _KXRectF rect = ctrlr->origImageRectAt100();
        const float shorter = std::min(rect.width, rect.height);
        mPixelsScale = ctrlr->relative100Scale();
        KXCoreStackCreateImageParams request(params);
        // Brings the shorter side to 518 pixels and keeps the proportions: a photo of 6000 by 4000
        // gets the factor 518 / 4000 = 0.1295 and is rendered at about 777 by 518.
        request.setScaleFactor(kModelInputSide / shorter);
        // Display profile and colour correction stay off, so the depth doesn't depend on the
        // screen in use.
        request.setApplyDisplayProfile(false);
        request.setDisableColorCorrection(true);
        request.setRenderID(QStringLiteral("DepthInput"));
        KXCoreImage* photo = nullptr;
        KX_TRY(ctrlr->createNamedImage(QStringLiteral("original_image_with_heal"), request, photo));
        const KXSharedPtrCpp<KXCoreImage> photoHeld = KXAdopt(photo);
        // From here to the end of the block this name hides the parameter. The model gets these
        // photo pixels, while the createPixelImage() call after the block gets the caller's mask
        // image again.
        KXImagePtr input;
        KX_TRY(render(photoHeld, input));
        KXString modelID;
        if (mModelVersion < 0) {
            int version = 0;
            KX_TRY(KXCoreMLInferenceService::sharedInstance().latestModelIDForProblem(kDepthProblem, version, modelID));
            // Stored only once the lookup has succeeded, so a failure leaves -1 and the next build
            // asks again. Afterwards the number stays fixed and is archived, which keeps a
            // reopened mask on the same model when a newer one appears.
            mModelVersion = version;
        } else {
            KX_TRY(KXCoreMLInferenceService::sharedInstance().modelIDForProblem(kDepthProblem, mModelVersion, modelID));
        }
        const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
        const auto provider = KXMakeShared<KXCoreMLDepthEstimation>();
        // The first models' depth is resampled to the photo by the provider; later ones are upsampled below.
        const bool resampled = mModelVersion == 0 || mModelVersion == 1;
        // The target is the photo's rectangle at the stack's scale: 6000 by 4000 at a scale of 0.5
        // asks the provider for depth of 3000 by 2000.
        if (resampled)
            provider->addImage(input.get(), profile.get(), KXRectFToKXRectISQ(KXRectFScale(rect, mPixelsScale)));
        else
            provider->addImage(input.get(), profile.get());
        KXCoreMLInferenceJob job;
        job.setModelID(modelID.toCFString());
        job.setProvider(provider.get());
        job.setProgress(params.progress());
        job.setMaxThreads(uint64_t(ctrlr->maxCPUs()));
        // Going through int64_t keeps a negative bias as its two's complement pattern, so -1
        // arrives as the largest uint64_t.
        job.setPriority(uint64_t(int64_t(ctrlr->inferencePriorityBias())));
        KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
        // Filled in by the job, so it may be read only after scheduleJobSync() has returned
        // without an error.
        __KXImage* const depth = provider->depthImageAtIndex(0);
        auto pair = KXMakeShared<KXCorePixelPair>();
        if (resampled) {
            pair->setCPUPixels(depth);
        } else {
            // The guide is the same healed photo at scale 1, not the small model input, because
            // the upsampler takes its edges from it.
            KXCoreStackCreateImageParams guideRequest(params);
            guideRequest.setScaleFactor(1.0f);
            guideRequest.setApplyDisplayProfile(false);
            guideRequest.setDisableColorCorrection(true);
            guideRequest.setRenderID(QStringLiteral("DepthOriginal"));
            KXCoreImage* guide = nullptr;
            KX_TRY(ctrlr->createNamedImage(QStringLiteral("original_image_with_heal"), guideRequest, guide));
            const KXSharedPtrCpp<KXCoreImage> guideHeld = KXAdopt(guide);
            auto upsampler = KXMakeShared<KXCoreFilterJointBilateralUpsampler>();
            upsampler->setSpatialSigma(6.0f);
            // A narrow range compared with the spatial sigma: depth is smoothed among neighbours
            // whose guide values nearly match and hardly at all across a visible edge.
            upsampler->setRangeSigma(0.01f);
            upsampler->setGuideImage(guideHeld);
            upsampler->setUsePyramid(true);
            upsampler->setInputImage(KXCoreImage::imageFromKXImage(depth).get());
            const KXSharedPtrCpp<KXCoreImage> upsampled = upsampler->outputImage();
            KXImagePtr pixels;
            KX_TRY(render(upsampled, pixels));
            pair->setCPUPixels(pixels.get());
        }
        // A failed save is logged and otherwise ignored, since the pixels are still good for this
        // session; they would only have to be computed again later.
        if (params.cachePixels() == kKXCoreStackCachePixelsStore) {
            (void)KX_LOGGED(saveCachedItem(params.photoID(), pair, params.completeScaleFactor()));
        }
        setPixels(pair);
    }
    return createPixelImage(params, input, out);
}

// Draws from the mips at the requested size, so they have to exist by now. A legacy request lays
// the depth over the input as a decal and bypasses createCompositeImage(); others are composited
// at full opacity.
int KXCoreStackMaskBundleDepthEstimation::createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                           KXSharedPtrCpp<KXCoreImage>& out)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    float mag = params.completeScaleFactor();
    // mPixelsScale only decides whether to divide; the divisor is the controller's current scale.
    // A request at 0.25 with a relative scale of 0.5 asks the mips for 0.5.
    if (mPixelsScale != 1.0f)
        mag /= ctrlr->relative100Scale();
    KXSharedPtrCpp<KXCoreImage> depth;
    bool changed = false;
    KX_TRY(stackMips()->imageForMagCopy(params.renderID(), mag, depth, changed));
    if (params.legacyMask()) {
        auto decal = KXMakeShared<KXCoreFilterDecal>();
        decal->setAboveImage(depth);
        decal->setBelowImage(input);
        out = decal->outputImage();
        return kKXNoError;
    }
    return createCompositeImage(params, input, depth, 1, out);
}

KXCoreStackMaskBundleSky2::KXCoreStackMaskBundleSky2()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleSky2", "Sky"));
}

int KXCoreStackMaskBundleSky2::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    KXCoreStackMaskWriteSettings<KXCoreStackMaskBundleSky2>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleSky2::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    KXCoreStackMaskReadSettings<KXCoreStackMaskBundleSky2>(*this, kSettings, info);
    return kKXNoError;
}

int KXCoreStackMaskBundleSky2::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    KX_TRY(rotateMips(*this, params, true));
    return kKXNoError;
}

// Accepts only another sky mask and checks that before the base class copies anything. The scale
// and the valid flag go along with the pixels because createPixelImage() needs both to read them.
int KXCoreStackMaskBundleSky2::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    const auto* sky = dynamic_cast<const KXCoreStackMaskBundleSky2*>(source);
    KX_REQUIRE(sky, kKXErrBadData);
    KX_TRY(KXCoreStackMaskBundle::copyPixels(source, params));
    mPixelsScale = sky->mPixelsScale;
    mValid = sky->mValid;
    return kKXNoError;
}

int KXCoreStackMaskBundleSky2::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                KXSharedPtrCpp<KXCoreImage>& out)
{
    KX_TRY(createBrushImagePixels(params, input, out));
    return kKXNoError;
}

int KXCoreStackMaskBundleSky2::createBrushImagePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                      KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    return brushPixelsByRequest(
        params, input, out, [&] { return cachePixels(params, input, out); },
        [&] { return createPixelImage(params, input, out); });
}

int KXCoreStackMaskBundleSky2::cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                           KXSharedPtrCpp<KXCoreImage>& out)
{
    // After a search that found no sky mValid is false, which keeps each later request from
    // repeating the search.
    if (mValid && !stackMips()) {
        IKXCoreStackCtrlr* ctrlr = stackCtrlr();
        KXSkyMask mask;
        KX_TRY(mask.initialize(ctrlr, ctrlr->skyMaskMethod(), true, params.progress()));
        KX_TRY(mask.makePixels());
        KX_TRY(loadSkyMask(mask));
    }
    return createPixelImage(params, input, out);
}

// Records scale and validity before taking the pixels. Without a sky it succeeds and takes none;
// createPixelImage() then goes by mValid alone.
int KXCoreStackMaskBundleSky2::loadSkyMask(KXSkyMask& mask)
{
    mPixelsScale = mask.cachedPixelsMag();
    mValid = mask.valid();
    if (!mValid)
        return kKXNoError;
    return takeFeaturePixels(mask.pixelPair(), mask.mask());
}

// Initializes a KXSkyMask just to learn its cache key; makePixels() isn't called, so listing the
// items starts no search for the sky.
int KXCoreStackMaskBundleSky2::addCachedItems(KXCoreStackCachedItemGroup& group) const
{
    KX_TRY(KXCoreStackMaskBundle::addCachedItems(group));
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXSkyMask mask;
    KX_TRY(mask.initialize(ctrlr, ctrlr->skyMaskMethod(), true, nullptr));
    group.add(mask.subjectKey());
    return kKXNoError;
}

void KXCoreStackMaskBundleSky2::resourceInfo(KXCoreResourceInfo& info) const
{
    KXCoreStackMaskBundle::resourceInfo(info);
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // The base class has reported by now; the sky mask is set up only for callers that want cache
    // locations. As there is no error to return, a failed setup is logged and the entry left out.
    if (!info.recordCachedImageLocations())
        return;
    KXSkyMask mask;
    if (KX_LOGGED(mask.initialize(ctrlr, ctrlr->skyMaskMethod(), true, nullptr)) != kKXNoError)
        return;
    info.addCachedResourceItem(classID(), ctrlr->modelID(), mask.subjectKey());
    KXQtPath path;
    if (mask.getPath(path))
        info.addCachedResourcePath(classID(), path);
}

int KXCoreStackMaskBundleSky2::createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                KXSharedPtrCpp<KXCoreImage>& out)
{
    // Has to come before any use of the mips, which may be missing when no sky was found.
    if (!mValid) {
        out = KXRetain(input);
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCoreImage> image;
    bool changed = false;
    // Converts from the photo's scale to that of the stored pixels: a request at 0.25 over pixels
    // stored at 0.5 reads the mips at 0.5.
    const float mag = params.completeScaleFactor() / mPixelsScale;
    KX_TRY(stackMips()->imageForMagCopy(params.renderID(), mag, image, changed));
    KXSharedPtrCpp<KXCoreImage> processed;
    KX_TRY(createPostProcessPixelImage(params, image, processed));
    return createCompositeImage(params, input, processed, 1, out);
}

int KXCoreStackMaskBundleSky2::createPostProcessPixelImage(KXCoreStackCreateImageParams& params,
                                                           const KXSharedPtrCpp<KXCoreImage>& image,
                                                           KXSharedPtrCpp<KXCoreImage>& out)
{
    const KXCoreStackDefaultMaskType type = params.defaultMaskType();
    // Version 1 inverts only for a black default mask combined with Subtract. Other versions
    // ignore the composite operation: PaintMode1 inverts for any default mask, PaintMode0 only for
    // a white one. With PaintMode0, black and Subtract, version 1 therefore inverts and version 0
    // doesn't.
    const bool invert
        = mVersion == 1
            ? type == kKXCoreStackDefaultMaskBlack && compositeOp() == kKXCoreStackMaskCompositeOpSubtract
            : (initialPaintMode() == kKXCoreStackMaskInitialPaintMode0 && type == kKXCoreStackDefaultMaskWhite)
                  || initialPaintMode() == kKXCoreStackMaskInitialPaintMode1;
    out = invertedWhere(invert, image);
    return kKXNoError;
}

// mPixelsScale isn't listed, so a freshly loaded mask starts with its default of 1.
const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleDepthEstimation>, 2>
    KXCoreStackMaskBundleDepthEstimation::kSettings {{
        {kKeyVersion, &KXCoreStackMaskBundleDepthEstimation::mModelVersion, 1},
        {kKeyPostProcessVersion, &KXCoreStackMaskBundleDepthEstimation::mPostProcessVersion, 0},
    }};

// Only the version is listed. A loaded mask starts with mValid true, so its first build may search
// for the sky again.
const std::array<KXCoreStackMaskSetting<KXCoreStackMaskBundleSky2>, 1> KXCoreStackMaskBundleSky2::kSettings {{
    {kKeyVersion, &KXCoreStackMaskBundleSky2::mVersion, 0},
}};
