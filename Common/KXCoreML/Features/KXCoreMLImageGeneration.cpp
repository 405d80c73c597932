/*
 * Fills a masked part of a photo, or the margins of a canvas around it, with generated pixels, and
 * lists and preloads the models for that. createInpaint and createOutpaint are the entries: they
 * bring image and mask into one coordinate frame, pick a local or remote path by the generation
 * mode, scale what comes back to the photo or canvas, and blend it in through the mask. The local
 * paths fit their input into a square of n model pixels and run their models one after the other,
 * each job reading what the job before it left in its provider. A refusal by the safety checker is
 * no error: it travels in the result's status, so callers must look at both.
 */
#include "Common/KXCoreML/Features/KXCoreMLImageGeneration.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskExpand.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterDecal.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOverSpot.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2Inverse.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2Invertible.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreML/Features/KXCoreMLImageDecoder.h"
#include "Common/KXCoreML/Features/KXCoreMLImageEncoder.h"
#include "Common/KXCoreML/Features/KXCoreMLImageInpaint.h"
#include "Common/KXCoreML/Features/KXCoreMLSafetyChecker.h"
#include "Common/KXCoreML/Features/KXCoreMLStabilityAPI.h"
#include "Common/KXCoreML/Features/KXCoreMLStableDiffusionInpaint.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLTiledImageProvider.h"
#include "Common/KXCoreML/Remote/KXCoreMLRemoteImageEditFeatureProvider.h"
#include "Common/KXCoreML/Remote/KXCoreMLRemoteInferenceJob.h"
#include "Common/KXCoreML/Remote/KXCoreMLRemoteInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsBlend.h"
#include "Platform/Effects/KXEffectsBlur.h"
#include "Platform/Effects/KXEffectsMatchImageColorAndTone.h"
#include "Platform/Effects/KXEffectsShift.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Platform/Foundation/CFString.h"

#include <algorithm>

namespace {

// Stands in the model's input for what is to be generated, and for the part of the inpainting
// square that the photo does not reach.
constexpr _KXVec4F kMidGrey {0.5f, 0.5f, 0.5f, 1.0f};
constexpr _KXVec4F kOpaqueBlack {0, 0, 0, 1};
// The level at which a mask is cut to two values again after bilinear scaling has put in-between
// values along its edge.
constexpr float kMaskThreshold = 0.1f;
/// How far the outpainting mask reaches into the photo, so that the seam is generated too.
constexpr int kOutpaintMaskDilation = 8;
/// The contrast lift of outpainted areas: the box blur of their mask, and the contrast.
constexpr int kOutpaintBlur = 15;
constexpr float kOutpaintContrast = 0.3f;
/// The remote fill's place on the remote service's queue, and the quality of the JPEG it sends.
constexpr uint64_t kRemotePriority = 200000;
constexpr int kRemoteJPEGQuality = 100;
/// The longer side of the small copy whose colours the remote fill's marker colour must keep away from.
constexpr int kMarkerProbeSide = 64;
/// The high-resolution fix's square reaches past the mask by this share of the room the photo leaves beside it.
constexpr int kHighResolutionFixPadShare = 16;

/// Renders an engine image synchronously; `out` is set only on success.
int render(KXCoreImage* image, bool useGPU, int threads, __KXProgress* progress, _KXRectF drawRect,
           KXSharedPtrC<__KXImage>& out)
{
    // Cleared before the first step that can fail, so that an error leaves null and not the pixels
    // of an earlier render.
    out.reset();
    const auto job = KXMakeShared<KXCorePixelJob>();
    job->setUseGPU(useGPU, false);
    job->setImage(image);
    // An empty rectangle, as callers pass with `{}`, leaves the job's own drawing area in place.
    if (drawRect.width > 0 && drawRect.height > 0)
        job->setDrawR(drawRect);
    // Callers overlay the rendered pixels on other images by their bounds, so the job is told not
    // to move them to the origin.
    job->setPixelOriginToZero(false);
    if (threads > 0)
        job->setThreads(threads);
    job->setProgress(progress);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    // Takes a reference of its own, because the job and the one it holds end with this function.
    out = KXRetainC(job->pixels());
    return kKXNoError;
}

/// `source` scaled into the model square: by n over its longer side, at the origin, cut to the square.
_KXRect targetFor(const _KXRect& source, const _KXRect& square)
{
    // Also keeps the division below from a zero longer side.
    if (source.width <= 0 || source.height <= 0)
        return {0, 0, 0, 0};
    // With n = 512 a source of 2048 × 1536 is scaled by 0.25 and gives 512 × 384 at (0, 0); the
    // lower 128 rows of the square stay free. Callers compute the same target again to find the
    // photo's part in the model's output, so the result must depend on the two arguments alone.
    _KXRect target = KXRectScaleD(source, double(square.width) / std::max(source.width, source.height));
    target.x = 0;
    target.y = 0;
    return KXRectIntersect(target, square);
}

/// The high-resolution fix's window: a square around the mask, padded by a share of the room the photo leaves beside
/// it and moved inside the photo; where it is larger than the photo, the caller cuts it to the photo.
_KXRect highResolutionFixWindow(const _KXRect& bounds, const _KXRect& maskBounds)
{
    // For a photo of 4000 × 3000 and a mask of 400 × 200 the room is max(3600, 2800) = 3600 and
    // the pad 3600 / 16 = 225 on each side. That makes 850 × 650, and so a square of 850. A mask
    // that fills the photo gets no pad.
    const int spare = std::max(bounds.width - maskBounds.width, bounds.height - maskBounds.height);
    _KXRect window = KXRectOutset(maskBounds, spare / kHighResolutionFixPadShare);
    const int side = std::max(window.width, window.height);
    // The square grows to the right and downwards from the padded corner; the steps below then
    // move it back inside the photo.
    window.width = side;
    window.height = side;
    // The left edge is corrected before the right one. Where the square is wider than the photo,
    // the second step wins: with a photo from 0 to 300 and a side of 400, x becomes 0 and then
    // -100, so the window still covers the whole width once it is cut.
    if (const int d = bounds.x - window.x; d > 0)
        window.x += d;
    if (const int d = window.right() - bounds.right(); d > 0)
        window.x -= d;
    if (const int d = bounds.y - window.y; d > 0)
        window.y += d;
    if (const int d = window.bottom() - bounds.bottom(); d > 0)
        window.y -= d;
    return window;
}

/// The first available method of `methods` whose generation ID passes `match`; null when none does.
template <class Match>
const KXCoreMLImageGenerationMethod* firstAvailable(const std::vector<KXCoreMLImageGenerationMethod>& methods,
                                                    Match match)
{
    // The pointer returned leads into the caller's vector. The callers keep that vector in a local
    // variable for as long as they use the method.
    for (const KXCoreMLImageGenerationMethod& method : methods)
        if (method.available && match(method.generationID))
            return &method;
    return nullptr;
}

/// Runs a job synchronously on the shared service.
int runJob(const KXString& modelID, IKXCoreMLFeatureProvider* provider, __KXProgress* progress, int threads)
{
    KXCoreMLInferenceJob job;
    // An empty ID is not set at all, so the job goes to the service without a model.
    if (!modelID.isEmpty())
        job.setModelID(modelID.toCFString());
    job.setProvider(provider);
    job.setProgress(progress);
    job.setMaxThreads(uint64_t(threads));
    // Blocks until the job has ended, which is why callers can read the provider's output on the
    // next line.
    return KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
}

/// The UNet of the first available latent-diffusion method of the parameters' generation ID; empty when none is,
/// so that scheduling fails with kKXErrNoObject.
KXString diffusionModelID(const KXCoreMLImageGenerationParams& params)
{
    const auto methods = KXCoreMLStableDiffusionInpaint::methods();
    const auto* method
        = firstAvailable(methods, [&](KXCoreMLImageGenerationID id) { return id == params.generationID(); });
    // Returns a copy of the string, since `methods` and the entry that `method` points to end
    // here.
    return method ? method->modelID : KXString();
}

/// Doubles an image with the AI upscaler, tile by tile.
int superResolve(__KXImage* image, __KXProgress* progress, int threads, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    const auto tiled = KXMakeShared<KXCoreMLTiledImageProvider>();
    KX_TRY(tiled->initialize(image));
    KX_TRY(runJob(KXString(KXCoreMLImageGeneration::kImageResizeModelID), tiled.get(), progress, threads));
    // The provider goes out of scope with this call, so the pixels need a reference of their own.
    out = KXRetainC(tiled->outputPixels());
    return kKXNoError;
}

/// A model's output at twice its size: through the AI upscaler, or by Lanczos resampling.
int doubleModelOutput(__KXImage* pixels, bool useSuperResolution, __KXProgress* progress, int threads,
                      KXSharedPtrC<__KXImage>& out)
{
    // Both branches double the size, so that callers can multiply model coordinates by 2 without
    // asking which one ran.
    out.reset();
    if (useSuperResolution)
        KX_TRY(superResolve(pixels, progress, threads, out));
    else
        KX_TRY(KXImageCreateScaledImage2(pixels, 2.0, 1, kKXBlitModeLanczos, out.out()));
    return kKXNoError;
}

/// A result that the safety checker refused: no pixels.
void refuse(KXCoreMLImageGenerationResult& result)
{
    // The callers return kKXNoError after this. createInpaint and createOutpaint see that the
    // status is not kSuccess and hand back the photo or the unfilled canvas.
    result.setStatus(KXCoreMLImageGenerationResult::kRefused);
    result.setPixels(KXSharedPtrC<__KXImage>());
}

/// A successful fill of `image`: the painted pixels, given back the image's transparency where it has one.
int succeedWithFill(__KXImage* image, KXSharedPtrC<__KXImage> painted, KXCoreMLImageGenerationResult& result)
{
    // createInpaintLocalRenderedMaskedPixels removed the transparency before the model saw the
    // pixels. The conversion gives the fill a transparency again, at the depth of `image`, in a
    // new image.
    if (KXImageGetTransparency(image)) {
        KXSharedPtrC<__KXImage> withAlpha;
        KX_TRY(KXImageConvertToDepthWithTransparency(painted, KXImageGetDepth(image), withAlpha.out()));
        painted = std::move(withAlpha);
    }
    result.setStatus(KXCoreMLImageGenerationResult::kSuccess);
    result.setPixels(painted);
    return kKXNoError;
}

/// A successful outpainting: of the doubled model square, the part where the canvas lay (`fit`, in model pixels).
int succeedWithCanvasFill(__KXImage* doubled, const _KXRectF& fit, KXCoreMLImageGenerationResult& result)
{
    KXSharedPtrC<__KXImage> crop;
    // `fit` counts in model pixels while `doubled` has two pixels for each of them. A canvas of
    // 1000 × 500 with n = 512 has a fit of 512 × 256, so 1024 × 512 pixels are cut out and the
    // rest of the square is dropped.
    KX_TRY(KXImageCreateCrop(doubled, KXRectFToKXRectISQ(KXRectFScale(fit, 2.0f)), crop.out()));
    result.setStatus(KXCoreMLImageGenerationResult::kSuccess);
    result.setPixels(crop);
    return kKXNoError;
}

/// Puts the caller's images back at their origins on every way out of a call.
class OriginRestorer {
public:
    // Holds plain pointers and takes no reference. The owner must keep both images until the
    // destructor has run; createInpaint does so by declaring them outside the block that holds
    // this object.
    OriginRestorer(__KXImage* image, _KXPoint imageOrigin, __KXImage* mask, _KXPoint maskOrigin)
        : mImage(image)
        , mImageOrigin(imageOrigin)
        , mMask(mask)
        , mMaskOrigin(maskOrigin)
    {
    }
    ~OriginRestorer()
    {
        if (mImage)
            KXImageAdjustOrigin(mImage, mImageOrigin);
        // Where one image serves as both, it is already back in place and a second move could only
        // take it away again.
        if (mMask && mMask != mImage)
            KXImageAdjustOrigin(mMask, mMaskOrigin);
    }
    // A copy would move the images once more at the end of its own life, perhaps after someone
    // else had placed them anew.
    OriginRestorer(const OriginRestorer&) = delete;
    OriginRestorer& operator=(const OriginRestorer&) = delete;

private:
    __KXImage* mImage;
    _KXPoint mImageOrigin;
    __KXImage* mMask;
    _KXPoint mMaskOrigin;
};

} // namespace

// The low byte of an ID is its mode, the bits above it tell methods of one mode apart. The higher
// mode comes first, then the higher upper part: 0x0203 precedes 0x0302, because mode 3 beats mode
// 2 before the upper parts are looked at. Equal IDs precede each other in neither direction, as
// std::stable_sort requires.
bool KXCoreMLImageGeneration::precedes(KXCoreMLImageGenerationID a, KXCoreMLImageGenerationID b)
{
    const uint32_t modeA = uint32_t(a) & 0xFFu;
    const uint32_t modeB = uint32_t(b) & 0xFFu;
    if (modeA != modeB)
        return modeA > modeB;
    return (uint32_t(a) >> 8) > (uint32_t(b) >> 8);
}

// The side n of the model square. The local paths work at 512 and double their output later, or
// scale it straight onto the photo; the cloud path sends and expects 1024 × 1024.
int KXCoreMLImageGeneration::generationSize(const KXCoreMLImageGenerationParams& params)
{
    return params.generationID() == kKXCoreMLImageGenerationCloud ? 1024 : 512;
}

std::vector<KXCoreMLImageGenerationMethod> KXCoreMLImageGeneration::methods(KXCoreMLImageGenerationID preferred)
{
    // The temporary string lives until the end of this statement, and so through the call that
    // reads it.
    std::vector<KXCoreMLImageGenerationMethod> list
        = KXCoreMLStableDiffusionInpaint::methods(CFString::make(QString::fromLatin1(kDiffusionInpaintProblem)).get());
    // The vector returned here is a temporary of the loop, so its entries can be moved out instead
    // of copied.
    for (KXCoreMLImageGenerationMethod& method : KXCoreMLImageInpaint::methods())
        list.push_back(std::move(method));
    // The two remote methods are added without looking for a model, so the list is never empty.
    list.push_back({kKXCoreMLImageGenerationStabilityAI, KXString("Stability AI"), {}, true, {}, {}});
    list.push_back({kKXCoreMLImageGenerationCloud, KXString("Cloud GenAI"), {}, true, {}, {}});
    // Stable, so that methods which precedes() ranks equal keep the order in which they were
    // added, diffusion before inpainting.
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return precedes(a.generationID, b.generationID); });
    // Brings the preferred method to the front and leaves the others in their sorted order. A
    // preferred ID that is not in the list changes nothing.
    if (preferred != kKXCoreMLImageGenerationNone)
        std::stable_partition(list.begin(), list.end(),
                              [&](const auto& method) { return method.generationID == preferred; });
    return list;
}

bool KXCoreMLImageGeneration::hasLocalSupport()
{
    // The list also holds the remote methods, so a look at `available` alone would not tell
    // whether this machine can generate by itself; the mode has to be checked as well.
    const auto list = methods();
    return std::any_of(list.begin(), list.end(), [](const KXCoreMLImageGenerationMethod& method) {
        const uint32_t mode = uint32_t(method.generationID) & 0xFFu;
        return method.available
            && (mode == kKXCoreMLImageGenerationModeLocalDiffusion || mode == kKXCoreMLImageGenerationModeLocalInpaint);
    });
}

void KXCoreMLImageGeneration::preload(const KXCoreMLImageGenerationParams& params)
{
    // Stays empty for the remote modes, which then pass an empty list of jobs to the service.
    std::vector<KXString> models;
    const auto exact = [&](KXCoreMLImageGenerationID id) { return id == params.generationID(); };
    if (params.generationMode() == kKXCoreMLImageGenerationModeLocalDiffusion) {
        const auto diffusion = KXCoreMLStableDiffusionInpaint::methods(
            CFString::make(QString::fromLatin1(kDiffusionInpaintProblem)).get());
        const auto* method = firstAvailable(diffusion, exact);
        // The order is that in which the diffusion path needs them: encode, denoise, decode,
        // enlarge, check.
        models = {KXString(kImageEncoderModelID), method ? method->modelID : KXString(), KXString(kImageDecoderModelID),
                  KXString(kImageResizeModelID), KXString(kSafetyCheckerModelID)};
    } else if (params.generationMode() == kKXCoreMLImageGenerationModeLocalInpaint) {
        const auto inpainters = KXCoreMLImageInpaint::methods();
        const auto* method = firstAvailable(inpainters, exact);
        // Only the models of the first pass and the upscaler. The diffusion models that
        // createInpaintLocal uses for its high-resolution fix are not in this list.
        models = {method ? method->modelID : KXString(), KXString(kImageResizeModelID)};
    }
    std::vector<KXCoreMLInferenceJob> jobs;
    for (const KXString& model : models) {
        // A method that no available model carries leaves its job without a model, which loads nothing.
        KXCoreMLInferenceJob job;
        if (!model.isEmpty())
            job.setModelID(model.toCFString());
        jobs.push_back(std::move(job));
    }
    KXCoreMLInferenceService::sharedInstance().scheduleJobPreload(jobs);
}

int KXCoreMLImageGeneration::createCrop(__KXImage* image, const _KXRect& rect, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    KXImageCreateParams create;
    KX_TRY(KXImageGetCreateParams(image, &create));
    // No copy is made here: `out` is the same image as `image`, and a change to one, even of its
    // origin, shows in the other. createInpaint relies on OriginRestorer for this case.
    if (KXRectEqual(rect, create.bounds)) {
        out = KXRetainC(image);
        return kKXNoError;
    }
    const _KXRect inside = KXRectIntersect(rect, create.bounds);
    // Takes the depth and planes of `image` and changes only the bounds, so the crop keeps the
    // coordinates of the source.
    create.bounds = rect;
    KXSharedPtrC<__KXImage> crop;
    KX_TRY(KXImageCreateWithParams3(create, crop.out()));
    // The copy below covers only `inside`. For an image from 0 to 80 and a rectangle from 0 to
    // 100, the columns 80 to 99 would hold undefined values without the fill; for a mask, zero
    // means that nothing is generated there.
    if (!KXRectEqual(inside, rect))
        KX_TRY(KXImageFill(crop, 0));
    KX_TRY(KXImageBlit(image, inside, crop, inside, kKXBlitModeDefault));
    out = std::move(crop);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createScaledCrop(__KXImage* image, const _KXRect& source, const _KXRect& target,
                                              KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    KXImageCreateParams create;
    KX_TRY(KXImageGetCreateParams(image, &create));
    // `target` becomes the bounds of the new image and its size sets the scale; `source` is in the
    // coordinates of `image`.
    create.bounds = target;
    KXSharedPtrC<__KXImage> scaled;
    KX_TRY(KXImageCreateWithParams3(create, scaled.out()));
    KX_TRY(KXImageBlit(image, source, scaled, target, kKXBlitModeDefault));
    out = std::move(scaled);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createOutputImagePixels(const KXCoreMLImageGenerationParams&, __KXDocRawData* rawData,
                                                     KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask,
                                                     float radius, KXSharedPtrC<__KXImage> generated, bool useGPU,
                                                     int threads, __KXProgress* progress, KXSharedPtrC<__KXImage>& out)
{
    // From here to the render call the filters are only chained together; the pixels are computed
    // in one go at the end.
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(image);
    const KXSharedPtrCpp<KXCoreImage> maskImage = KXCoreImage::imageFromKXImage(mask);
    KXSharedPtrCpp<KXCoreImage> generatedImage = KXCoreImage::imageFromKXImage(generated);
    // The models worked on pixels that had gone through KXCoreFilterRAWDecodeStage2Invertible,
    // while `image` has not. The inverse filter brings the fill back to the photo's terms before
    // the two are blended; without raw data the fill is used as it is.
    if (rawData) {
        const auto inverse = KXMakeShared<KXCoreFilterRAWDecodeStage2Inverse>();
        inverse->setRawDataRef(rawData);
        inverse->setInputImage(generatedImage.get());
        generatedImage = inverse->outputImage();
    }
    // A zero plane over the whole photo lies under the mask, so that the widening and the blend
    // find a value everywhere, also where the mask is smaller than the photo.
    const auto zero = KXMakeShared<KXCoreFilterSpotColor>();
    zero->setSingleChannelColor(0.0f);
    zero->setExtent(photo->extent());
    const auto framed = KXMakeShared<KXCoreFilterDecal>();
    framed->setBelowImage(zero->outputImage().get());
    framed->setAboveImage(maskImage.get());
    const auto widened = KXMakeShared<KXCoreFilterMaskExpand>();
    // Widening lets the fill reach `radius` past the mask and so over the edge of what was to be
    // removed.
    widened->setAmount(radius);
    widened->setInputImage(framed->outputImage().get());
    // The fill shows where the widened mask is set, the photo elsewhere; pixels far from the mask
    // are therefore the photo's own and not resampled ones.
    const auto blend = KXMakeShared<KXCoreFilterBlend>();
    blend->setInputAboveImage(generatedImage.get());
    blend->setInputBelowImage(photo.get());
    blend->setMaskImage(widened->outputImage().get());
    const KXSharedPtrCpp<KXCoreImage> blended = blend->outputImage();
    KXSharedPtrC<__KXImage> pixels;
    // Cut to the photo, because the chained filters can have a larger extent.
    KX_TRY(render(blended, useGPU, threads, progress, KXRectFIntersect(blended->extent(), photo->extent()), pixels));
    out = std::move(pixels);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createInpaint(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                                           KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask, bool useGPU,
                                           int threads, __KXProgress* progress, KXCoreMLImageGenerationResult& result)
{
    // Read before anything is moved: the working image can be `image` itself, whose origin is (0,
    // 0) for the length of the block below.
    const _KXRect bounds = KXImageGetBounds(image);
    result.clear();
    // A progress object is optional, but one that is given must already have stages.
    if (progress && KXProgressGetStages(progress) <= 0)
        return KX_LOGGED(kKXErrBadParam);
    KXSharedPtrC<__KXImage> workImage;
    KXSharedPtrC<__KXImage> workMask;
    KX_TRY(createCrop(image, bounds, workImage));
    // Brings the mask to the photo's bounds. Where the mask does not reach, the crop is zero, and
    // the photo is kept there.
    KX_TRY(createCrop(mask, bounds, workMask));
    const _KXPoint workMaskOrigin = KXImageGetBounds(workMask).origin();
    float radius = 0;
    {
        // The working images are the caller's own where the crop needed no copy: their origins go back on return.
        const OriginRestorer restore(workImage, bounds.origin(), workMask, workMaskOrigin);
        // With both images at (0, 0), the mask bounds found below, the photo's bounds and the
        // rectangles of the model square can be used together without offsets.
        KX_TRY(KXImageAdjustOrigin(workImage, KXPointMake(0, 0)));
        KX_TRY(KXImageAdjustOrigin(workMask, KXPointMake(0, 0)));
        _KXRect maskBounds {};
        KX_TRY(KXEffectsFindMaskBounds(workMask, &maskBounds));
        const uint32_t id = params.generationID();
        switch (params.generationMode()) {
        case kKXCoreMLImageGenerationModeRemote:
            // Both remote services share one mode, so the full ID decides; an ID that is neither
            // is an error and not a fallback.
            if (id == kKXCoreMLImageGenerationCloud)
                KX_TRY(createInpaintRemote(params, rawData, workImage, workMask, useGPU, threads, progress, result));
            else if (id == kKXCoreMLImageGenerationStabilityAI)
                KX_TRY(
                    createInpaintStabilityAI(params, rawData, workImage, workMask, useGPU, threads, progress, result));
            else
                return KX_LOGGED(kKXErrBadParam);
            break;
        case kKXCoreMLImageGenerationModeLocalDiffusion:
            KX_TRY(createInpaintLocalDiffusion(params, rawData, workImage, workMask, maskBounds, useGPU, threads,
                                               progress, result));
            break;
        case kKXCoreMLImageGenerationModeLocalInpaint:
            KX_TRY(createInpaintLocal(params, rawData, workImage, workMask, maskBounds, useGPU, threads, progress,
                                      result));
            break;
        default: return KX_LOGGED(kKXErrBadParam);
        }
        // A refusal, or a path that gave no pixels, ends with the untouched photo and no error.
        // The status is what tells the caller that nothing was filled.
        if (result.status() != KXCoreMLImageGenerationResult::kSuccess || !result.pixels()) {
            result.setPixels(image);
            return kKXNoError;
        }
        // Limits the widening by the size of the mask: with a mask of 40 × 200 and an amount of
        // 16, the radius is min(10, 50, 16) = 10. A small mask would otherwise grow out of
        // proportion.
        radius
            = std::min({0.25f * float(maskBounds.width), 0.25f * float(maskBounds.height), params.maskExtendAmount()});
    }
    // The block above must have ended by now. Its OriginRestorer has put the photo and mask back
    // in place, and the blend below lays `framed`, the photo and the mask over each other by their
    // coordinates.
    KXImageCreateParams create;
    KX_TRY(KXImageGetCreateParams(image, &create));
    create.bounds = bounds;
    KXSharedPtrC<__KXImage> framed;
    KX_TRY(KXImageCreateWithParams3(create, framed.out()));
    const KXSharedPtrC<__KXImage> generated = result.pixels();
    // The generated pixels have whatever size their path produced. They are scaled to the photo's
    // size here, and moved from the working origin to the photo's own.
    KX_TRY(KXImageBlit(generated, KXImageGetBounds(generated), framed, bounds, kKXBlitModeLanczos));
    result.setPixels(framed);
    KXSharedPtrC<__KXImage> output;
    // Takes the caller's photo and mask again, not the working copies, so only the widened mask
    // area carries resampled pixels.
    KX_TRY(createOutputImagePixels(params, rawData, image, mask, radius, framed, useGPU, threads, progress, output));
    result.setPixels(output);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createInpaintLocalRenderedMaskedPixels(
    const KXCoreMLImageGenerationParams&, __KXDocRawData* rawData, KXSharedPtrC<__KXImage> image,
    KXSharedPtrC<__KXImage> mask, bool useGPU, int, __KXProgress* progress, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    // The model gets the photo as this filter renders it with the raw data;
    // createOutputImagePixels applies the inverse later.
    const auto decode = KXMakeShared<KXCoreFilterRAWDecodeStage2Invertible>();
    decode->setRawDataRef(rawData);
    decode->setInputImage(KXCoreImage::imageFromKXImage(image).get());
    const KXSharedPtrCpp<KXCoreImage> decoded = decode->outputImage();
    // Grey replaces the masked content, so that the model does not see what it is to paint over.
    // Where the mask has in-between values, the two mix in proportion.
    const auto grey = KXMakeShared<KXCoreFilterSpotColor>();
    grey->setExtent(decoded->extent());
    grey->setColor(kMidGrey);
    const auto blend = KXMakeShared<KXCoreFilterBlend>();
    blend->setInputAboveImage(grey->outputImage().get());
    blend->setInputBelowImage(decoded.get());
    blend->setMaskImage(KXCoreImage::imageFromKXImage(mask).get());
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(render(blend->outputImage().get(), useGPU, 0, progress, {}, pixels));
    // The model's input is to hold colour planes only. succeedWithFill gives the finished fill a
    // transparency again if the photo had one.
    if (KXImageGetTransparency(pixels)) {
        KXSharedPtrC<__KXImage> opaque;
        KX_TRY(KXImageCreateCopyRemoveTransparency(pixels, opaque.out()));
        pixels = std::move(opaque);
    }
    out = std::move(pixels);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createInpaintLocalImagePixels(__KXImage* image, const _KXRect& source,
                                                           const _KXRect& target, const _KXRect& square,
                                                           __KXProgress* progress, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    KXImageCreateParams create;
    KX_TRY(KXImageGetCreateParams(image, &create));
    create.bounds = square;
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(KXImageCreateWithParams3(create, pixels.out()));
    // Only needed where the photo does not cover the square. The last plane is held at 3 at most,
    // as the colour has four components; an image with fewer planes is filled up to its own last
    // one.
    if (!KXRectEqual(target, square))
        KX_TRY(KXImageFillColor(pixels, kMidGrey, 0, std::min(KXImageGetHiPlane(pixels), 3)));
    // The sizes of `source` and `target` differ as a rule, so this blit also does the scaling.
    KX_TRY(KXImageBlit2(image, source, pixels, target, kKXBlitModeDefault, progress));
    out = std::move(pixels);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createInpaintLocalMaskPixels(__KXImage* mask, const _KXRect& source, const _KXRect& target,
                                                          const _KXRect& square, __KXProgress* progress,
                                                          KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    KXImageCreateParams create;
    KX_TRY(KXImageGetCreateParams(mask, &create));
    create.bounds = square;
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(KXImageCreateWithParams3(create, pixels.out()));
    // The model also generates what of the square lies outside the photo.
    if (!KXRectEqual(target, square))
        KXImageFill(pixels, 255);
    KX_TRY(KXImageBlit2(mask, source, pixels, target, kKXBlitModeBilinear, progress));
    // Cuts the scaled mask in place to two values over the whole square, so that the model gets a
    // clear yes or no for each pixel.
    KX_TRY(KXEffectsBinaryMask2(pixels, pixels, kMaskThreshold, &square));
    out = std::move(pixels);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createInpaintLocalModelInputs(__KXImage* image, __KXImage* mask, const _KXRect& source,
                                                           const _KXRect& target, const _KXRect& square,
                                                           __KXProgress* progress, KXSharedPtrC<__KXImage>& modelImage,
                                                           KXSharedPtrC<__KXImage>& modelMask)
{
    // The mask is made first. Clearing the image here keeps an old one from staying in
    // `modelImage` if that step fails; the mask is cleared by the method that makes it.
    modelImage.reset();
    KX_TRY(createInpaintLocalMaskPixels(mask, source, target, square, progress, modelMask));
    KX_TRY(createInpaintLocalImagePixels(image, source, target, square, progress, modelImage));
    return kKXNoError;
}

int KXCoreMLImageGeneration::createHighResolutionFixPixels(const KXCoreMLImageGenerationParams& pass, __KXImage* mask,
                                                           __KXImage* painted, const _KXRect& bounds,
                                                           const _KXRect& maskBounds, const _KXRect& square,
                                                           bool useGPU, int threads, __KXProgress* progress,
                                                           _KXRect& source, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    // Handed back to the caller in photo coordinates: it needs the same rectangle to find the
    // refined pixels in the square and to put them into the photo.
    source = KXRectIntersect(highResolutionFixWindow(bounds, maskBounds), bounds);
    const _KXRect target = targetFor(source, square);
    KXSharedPtrC<__KXImage> modelImage;
    KXSharedPtrC<__KXImage> modelMask;
    // `painted` already holds the first pass, so the model starts from that fill and no longer
    // from grey.
    KX_TRY(createInpaintLocalModelInputs(painted, mask, source, target, square, progress, modelImage, modelMask));
    // The whole square is denoised again, lightly.
    KX_TRY(KXImageFill(modelMask, 255));
    KXSharedPtrC<__KXImage> refined;
    // `pass` must have the high-resolution fix switched on, as this choice makes the denoiser
    // start from the encoded image at the fix's strength. The result is a square of twice n, not
    // yet seen by the safety checker.
    KX_TRY(createInpaintLocalDiffusionUnsafePixels(pass, modelImage, modelMask, useGPU, threads, progress, refined));
    out = std::move(refined);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createInpaintLocal(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                                                KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask,
                                                const _KXRect& maskBounds, bool useGPU, int threads,
                                                __KXProgress* progress, KXCoreMLImageGenerationResult& result)
{
    const int n = generationSize(params);
    const _KXRect square {0, 0, n, n};
    const _KXRect bounds = KXImageGetBounds(image);
    result.clear();
    KXSharedPtrC<__KXImage> painted;
    // The running picture of this method: the model's input is cut from it, and the fill of both
    // passes is written back into it.
    KX_TRY(createInpaintLocalRenderedMaskedPixels(params, rawData, image, mask, useGPU, threads, progress, painted));

    const _KXRect source = KXRectIntersect(bounds, KXImageGetBounds(mask));
    const _KXRect target = targetFor(source, square);
    KXSharedPtrC<__KXImage> modelImage;
    KXSharedPtrC<__KXImage> modelMask;
    KX_TRY(createInpaintLocalModelInputs(painted, mask, source, target, square, progress, modelImage, modelMask));
    const auto provider = KXMakeShared<KXCoreMLImageInpaint>();
    KX_TRY(provider->initialize(modelImage, modelMask));
    const auto inpainters = KXCoreMLImageInpaint::methods();
    const auto* method
        = firstAvailable(inpainters, [&](KXCoreMLImageGenerationID id) { return id == params.generationID(); });
    KX_TRY(runJob(method ? method->modelID : KXString(), provider.get(), progress, threads));
    // The rectangle read from the output depends on the branch: for a photo of 2048 × 1536 the
    // target is 512 × 384, and after the upscaler 1024 × 768. Either one is stretched over the
    // whole `source`, unmasked parts included; the blend in createOutputImagePixels brings the
    // original back there.
    if (params.useSuperResolution()) {
        KXSharedPtrC<__KXImage> doubled;
        KX_TRY(superResolve(provider->outputPixels(), progress, threads, doubled));
        KX_TRY(KXImageBlit2(doubled, KXRectScaleD(target, 2.0), painted, source, kKXBlitModeDefault, progress));
    } else {
        KX_TRY(KXImageBlit2(provider->outputPixels(), target, painted, source, kKXBlitModeDefault, progress));
    }

    if (params.useHighResolutionFix()) {
        // A copy, because the caller's parameters name an inpainting model and the second pass
        // needs a diffusion one.
        KXCoreMLImageGenerationParams pass = params;
        pass.setUseHighResolutionFix(true);
        const auto diffusers = KXCoreMLStableDiffusionInpaint::methods();
        const auto* diffusion = firstAvailable(diffusers, [](KXCoreMLImageGenerationID id) {
            return (uint32_t(id) & 0xFFu) == kKXCoreMLImageGenerationModeLocalDiffusion;
        });
        // Without a latent-diffusion model the first pass is the answer.
        if (diffusion) {
            // createInpaintLocalDiffusionUnsafePixels finds its model by this ID; with the
            // inpainter's ID it would find no diffusion model.
            pass.setGenerationID(diffusion->generationID);
            _KXRect refineSource {};
            KXSharedPtrC<__KXImage> refined;
            KX_TRY(createHighResolutionFixPixels(pass, mask, painted, bounds, maskBounds, square, useGPU, threads,
                                                 progress, refineSource, refined));
            bool flagged = false;
            // The check covers the refined square alone. If it is flagged, the square is dropped
            // and the first pass stays as a successful result, whereas createInpaintLocalDiffusion
            // refuses the whole fill.
            KX_TRY(checkSafety(refined, progress, threads, flagged));
            if (!flagged)
                KX_TRY(KXImageBlit2(refined, KXRectScaleD(targetFor(refineSource, square), 2.0), painted, refineSource,
                                    kKXBlitModeDefault, progress));
        }
    }
    return succeedWithFill(image, painted, result);
}

int KXCoreMLImageGeneration::createOutpaint(const KXCoreMLImageOutpaintParams& params, __KXDocRawData* rawData,
                                            KXSharedPtrC<__KXImage> image, bool useGPU, int threads,
                                            __KXProgress* progress, KXCoreMLImageGenerationResult& result)
{
    // The canvas starts at (0, 0), and the photo is placed on it by its own origin plus the
    // offset. A photo of 800 × 600 at the origin, on a canvas of 1000 × 600 with offset (100, 0),
    // spans 100 to 900 and leaves a strip of 100 on either side.
    const _KXRectF canvas = KXRectFMake(0, 0, params.canvasSize().width, params.canvasSize().height);
    result.clear();
    if (progress && KXProgressGetStages(progress) <= 0)
        return KX_LOGGED(kKXErrBadParam);
    _KXRectF photo = KXRectToKXRectF(KXImageGetBounds(image));
    photo.x += params.canvasOffset().x;
    photo.y += params.canvasOffset().y;
    KXSharedPtrC<__KXImage> canvasPixels;
    KXSharedPtrC<__KXImage> canvasMask;
    KX_TRY(createOutpaintBasePixels(image, photo, canvas, useGPU, threads, progress, canvasPixels));
    KX_TRY(createOutpaintMaskPixels(photo, canvas, useGPU, threads, progress, canvasMask));
    const uint32_t id = params.generationID();
    switch (params.generationMode()) {
    case kKXCoreMLImageGenerationModeRemote:
        // For the cloud service the canvas and its mask play the part of photo and mask, so the
        // inpainting method serves both cases.
        if (id == kKXCoreMLImageGenerationCloud)
            KX_TRY(createInpaintRemote(params, rawData, canvasPixels, canvasMask, useGPU, threads, progress, result));
        else if (id == kKXCoreMLImageGenerationStabilityAI)
            KX_TRY(createOutpaintStabilityAI(params, rawData, image, photo, canvas, useGPU, threads, progress, result));
        else
            return KX_LOGGED(kKXErrBadParam);
        break;
    case kKXCoreMLImageGenerationModeLocalDiffusion:
        KX_TRY(
            createOutpaintLocalDiffusion(params, rawData, canvasPixels, canvasMask, useGPU, threads, progress, result));
        break;
    case kKXCoreMLImageGenerationModeLocalInpaint:
        KX_TRY(createOutpaintLocal(params, rawData, canvasPixels, canvasMask, useGPU, threads, progress, result));
        break;
    default: return KX_LOGGED(kKXErrBadParam);
    }
    if (result.status() != KXCoreMLImageGenerationResult::kSuccess || !result.pixels()) {
        // What the caller sees after a refusal is the photo on its canvas, with the margins black.
        result.setPixels(canvasPixels);
        return kKXNoError;
    }
    // The fill comes back at a size set by the model, so it is brought to the canvas's bounds and
    // format before blending.
    KXImageCreateParams create;
    KX_TRY(KXImageGetCreateParams(canvasPixels, &create));
    create.bounds = KXImageGetBounds(canvasPixels);
    KXSharedPtrC<__KXImage> resized;
    KX_TRY(KXImageCreateWithParams3(create, resized.out()));
    const KXSharedPtrC<__KXImage> generated = result.pixels();
    KX_TRY(KXImageBlit(generated, KXImageGetBounds(generated), resized, KXImageGetBounds(resized), kKXBlitModeLanczos));
    result.setPixels(resized);
    KXSharedPtrC<__KXImage> output;
    // The amount is used as it is, without the limit that createInpaint derives from the mask's
    // size. The blend keeps the photo inside the canvas and takes the margins, plus the widened
    // rim, from the fill.
    KX_TRY(createOutputImagePixels(params, rawData, canvasPixels, canvasMask, params.maskExtendAmount(), resized,
                                   useGPU, threads, progress, output));
    result.setPixels(output);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createOutpaintBasePixels(KXSharedPtrC<__KXImage> image, const _KXRectF& photoRect,
                                                      const _KXRectF& canvasRect, bool useGPU, int threads,
                                                      __KXProgress* progress, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(image);
    const auto place = KXMakeShared<KXCoreFilterBlit>();
    place->setInputImage(photo.get());
    place->setSrcR(photo->extent());
    // The rectangle has the photo's own size, so this only moves it to its place on the canvas.
    place->setDstR(photoRect);
    const auto over = KXMakeShared<KXCoreFilterSourceOverSpot>();
    over->setInputAboveImage(place->outputImage().get());
    // The extent makes the image as large as the canvas, with opaque black wherever the photo does
    // not lie.
    over->setExtent(canvasRect);
    over->setBelowColor(kOpaqueBlack);
    const KXSharedPtrCpp<KXCoreImage> composed = over->outputImage();
    KXSharedPtrC<__KXImage> pixels;
    // Parts of the photo that stick out of the canvas are cut off here.
    KX_TRY(render(composed, useGPU, threads, progress, KXRectFIntersect(canvasRect, composed->extent()), pixels));
    out = std::move(pixels);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createOutpaintMaskPixels(const _KXRectF& photoRect, const _KXRectF& canvasRect,
                                                      bool useGPU, int threads, __KXProgress* progress,
                                                      KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    const auto outside = KXMakeShared<KXCoreFilterSpotColor>();
    // One means generate, zero means keep, as in the masks for inpainting. The zero rectangle of
    // the photo is laid over a canvas full of ones.
    outside->setSingleChannelColor(1.0f);
    outside->setExtent(canvasRect);
    const KXSharedPtrCpp<KXCoreImage> below = outside->outputImage();
    const auto inside = KXMakeShared<KXCoreFilterSpotColor>();
    inside->setSingleChannelColor(0.0f);
    inside->setExtent(photoRect);
    const auto decal = KXMakeShared<KXCoreFilterDecal>();
    decal->setBelowImage(below.get());
    decal->setAboveImage(inside->outputImage().get());
    const KXSharedPtrCpp<KXCoreImage> composed = decal->outputImage();
    KXSharedPtrC<__KXImage> pixels;
    // The photo's rectangle can reach past the canvas; the mask must still have the canvas's
    // bounds to match the base pixels.
    KX_TRY(render(composed, useGPU, threads, progress, KXRectFIntersect(composed->extent(), canvasRect), pixels));
    out = std::move(pixels);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createOutpaintLocalMask(KXSharedPtrC<__KXImage> canvasMask, _KXRectF fit, _KXRectF square,
                                                     float scale, KXCoreImage*& out)
{
    out = nullptr;
    KXSharedPtrC<__KXImage> scaled;
    KX_TRY(KXImageCreateScaledImage2(canvasMask, scale, 1, kKXBlitModeBilinear, scaled.out()));
    const _KXRect bounds = KXImageGetBounds(scaled);
    // Bilinear scaling has blurred the border of the photo in the mask; this makes it sharp again
    // before the dilation is measured from it.
    KX_TRY(KXEffectsBinaryMask2(scaled, scaled, kMaskThreshold, &bounds));
    const auto cover = KXMakeShared<KXCoreFilterSourceOverSpot>();
    cover->setInputAboveImage(KXCoreImage::imageFromKXImage(scaled).get());
    cover->setBelowColor(kOpaqueBlack);
    // `fit` can have fractional sides while a scaled image has whole pixels. The black below gives
    // the mask the exact extent of `fit`.
    cover->setExtent(fit);
    // The square outside the canvas is zero here, whereas createInpaintLocalMaskPixels sets it to
    // 255. succeedWithCanvasFill cuts that part off in any case.
    const auto zero = KXMakeShared<KXCoreFilterSpotColor>();
    zero->setExtent(square);
    zero->setSingleChannelColor(0.0f);
    const auto decal = KXMakeShared<KXCoreFilterDecal>();
    decal->setBelowImage(zero->outputImage().get());
    decal->setAboveImage(cover->outputImage().get());
    const auto dilate = KXMakeShared<KXCoreFilterDilateErode>();
    dilate->setInputImageAtIndex(0, decal->outputImage().get());
    dilate->setMode(KXCoreFilterDilateErode::Dilate);
    // The radius counts model pixels, so its reach into the photo grows with the canvas: at 2048
    // pixels and n = 512 the scale is 0.25, and 8 model pixels cover 32 of the canvas.
    dilate->setRadius(kOutpaintMaskDilation);
    // Gives the reference to the caller, who owns the image from now on; the filters themselves
    // are local.
    out = dilate->outputImage().detach();
    return kKXNoError;
}

int KXCoreMLImageGeneration::createOutpaintLocalImage(__KXDocRawData* rawData, KXSharedPtrC<__KXImage> canvas,
                                                      KXCoreImage* modelMask, _KXRectF, _KXRectF square, float scale,
                                                      KXCoreImage*& out)
{
    out = nullptr;
    KXSharedPtrC<__KXImage> scaled;
    // Scaling comes before decoding, so that the decoding filter runs on the small image only.
    KX_TRY(KXImageCreateScaledImage(canvas, scale, scaled.out()));
    const auto decode = KXMakeShared<KXCoreFilterRAWDecodeStage2Invertible>();
    decode->setRawDataRef(rawData);
    decode->setInputImage(KXCoreImage::imageFromKXImage(scaled).get());
    const auto over = KXMakeShared<KXCoreFilterSourceOverSpot>();
    over->setInputAboveImage(decode->outputImage().get());
    over->setBelowColor(kOpaqueBlack);
    // Extends the scaled canvas to the full square, with black where the canvas does not reach.
    over->setExtent(square);
    const auto grey = KXMakeShared<KXCoreFilterSpotColor>();
    grey->setExtent(square);
    grey->setColor(kMidGrey);
    const auto blend = KXMakeShared<KXCoreFilterBlend>();
    // The mask is the dilated one, so a rim of the photo turns grey too and is generated together
    // with the margin. What lies in the square outside canvas and mask stays black.
    blend->setInputAboveImage(grey->outputImage().get());
    blend->setInputBelowImage(over->outputImage().get());
    blend->setMaskImage(modelMask);
    out = blend->outputImage().detach();
    return kKXNoError;
}

int KXCoreMLImageGeneration::createOutpaintLocalInputs(int n, __KXDocRawData* rawData, KXSharedPtrC<__KXImage> canvas,
                                                       KXSharedPtrC<__KXImage> canvasMask, bool useGPU, int,
                                                       __KXProgress* progress, _KXRectF& fit,
                                                       KXSharedPtrC<__KXImage>& modelImage,
                                                       KXSharedPtrC<__KXImage>& modelMask)
{
    modelImage.reset();
    modelMask.reset();
    const _KXRectF bounds = KXRectToKXRectF(KXImageGetBounds(canvas));
    // The longer side becomes n, also when that enlarges: a canvas of 256 × 128 with n = 512 is
    // scaled by 2 and gives a fit of 512 × 256.
    const float scale = float(n) / std::max(bounds.width, bounds.height);
    fit = KXRectFScale(bounds, scale);
    // Starts at the corner of `fit`, so the canvas lies at the top left of the square and the
    // spare room is to the right or below.
    const _KXRectF square = KXRectFMake(fit.x, fit.y, float(n), float(n));
    KXSharedPtrCpp<KXCoreImage> maskImage;
    // The mask has to exist first, as the image is built with it.
    KX_TRY(createOutpaintLocalMask(canvasMask, fit, square, scale, maskImage.outRef()));
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(createOutpaintLocalImage(rawData, canvas, maskImage, fit, square, scale, image.outRef()));
    KXSharedPtrC<__KXImage> maskPixels;
    KXSharedPtrC<__KXImage> imagePixels;
    KX_TRY(render(maskImage, useGPU, 0, progress, {}, maskPixels));
    KX_TRY(render(image, useGPU, 0, progress, {}, imagePixels));
    // Handed over only when both renders have succeeded, so a caller gets the pair or two nulls.
    modelImage = std::move(imagePixels);
    modelMask = std::move(maskPixels);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createOutpaintLocal(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                                                 KXSharedPtrC<__KXImage> canvas, KXSharedPtrC<__KXImage> canvasMask,
                                                 bool useGPU, int threads, __KXProgress* progress,
                                                 KXCoreMLImageGenerationResult& result)
{
    result.clear();
    const int n = generationSize(params);
    _KXRectF fit {};
    KXSharedPtrC<__KXImage> modelImage;
    KXSharedPtrC<__KXImage> modelMask;
    KX_TRY(createOutpaintLocalInputs(n, rawData, canvas, canvasMask, useGPU, threads, progress, fit, modelImage,
                                     modelMask));
    const auto inpainters = KXCoreMLImageInpaint::methods();
    const auto* method
        = firstAvailable(inpainters, [&](KXCoreMLImageGenerationID id) { return id == params.generationID(); });
    const auto provider = KXMakeShared<KXCoreMLImageInpaint>();
    KX_TRY(provider->initialize(modelImage, modelMask));
    KX_TRY(runJob(method ? method->modelID : KXString(), provider.get(), progress, 1));
    KXSharedPtrC<__KXImage> doubled;
    // Doubled with or without the upscaler, which succeedWithCanvasFill counts on when it scales
    // `fit` by 2.
    KX_TRY(doubleModelOutput(provider->outputPixels(), params.useSuperResolution(), progress, threads, doubled));
    return succeedWithCanvasFill(doubled, fit, result);
}

int KXCoreMLImageGeneration::createRemoteInpaintInput(KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask,
                                                      KXSharedPtrC<__KXImage>& prepared, QString& colorName)
{
    prepared.reset();
    colorName.clear();
    struct Marker {
        const char* name;
        uint8_t r, g, b;
    };
    // The names go to the remote provider as the mask's colour, so each must describe the bytes
    // beside it. Their order matters as well: of equally distant colours the first is taken.
    static constexpr Marker kMarkers[] {
        {"magenta", 255, 0, 255}, {"cyan", 0, 255, 255}, {"lime", 0, 255, 0},
        {"yellow", 255, 255, 0},  {"red", 255, 0, 0},    {"blue", 0, 0, 255},
    };
    KX_REQUIRE(image && mask, kKXErrBadParam);
    const _KXRect bounds = KXImageGetBounds(image);
    const _KXRect maskBounds = KXImageGetBounds(mask);
    // Only the sizes are compared, not the origins.
    KX_REQUIRE(bounds.width == maskBounds.width && bounds.height == maskBounds.height, kKXErrBadParam);
    KX_REQUIRE(bounds.width > 0 && bounds.height > 0, kKXErrBadParam);
    const int longer = std::max(bounds.width, bounds.height);
    // An image of at most 64 pixels on its longer side is probed as it is; this shares the image
    // and does not copy it.
    KXSharedPtrC<__KXImage> small = image;
    if (longer > kMarkerProbeSide)
        KX_TRY(
            KXImageCreateScaledImage2(image, double(kMarkerProbeSide) / longer, 1, kKXBlitModeBilinear, small.out()));
    KXSharedPtrC<__KXImage> probe;
    // The markers are given in bytes, so the probe must have eight bits per plane to be compared
    // with them.
    KX_TRY(KXImageConvertToDepth(small, 8, probe.out()));
    // Three colour planes besides the transparency are needed; a greyscale image ends here with
    // kKXErrBadFormat.
    KX_REQUIRE(KXImageGetNumPlanes(probe) - KXImageGetTransparency(probe) >= 3, kKXErrBadFormat);
    const _KXRect probeBounds = KXImageGetBounds(probe);
    std::vector<uint8_t> pixels(size_t(probeBounds.width) * size_t(probeBounds.height) * 3);
    // Reads planes 0 to 2 as three successive bytes per pixel, which the steps of three below
    // depend on.
    KX_TRY(KXImageRead2(probe, probeBounds, 0, 2, pixels.data()));
    const Marker* chosen = &kMarkers[0];
    uint32_t farthest = 0;
    for (const Marker& marker : kMarkers) {
        // Finds the marker whose nearest pixel is farthest away. For an image of pure magenta and
        // mid grey (128, 128, 128), magenta scores 0, cyan 48642 and lime 48897, each by its
        // nearest pixel; yellow scores less than lime and red and blue the same, so lime wins.
        uint32_t nearest = 0xFFFFFFFFu;
        for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
            const int dr = int(pixels[i]) - marker.r;
            const int dg = int(pixels[i + 1]) - marker.g;
            const int db = int(pixels[i + 2]) - marker.b;
            // A squared distance is enough for comparing. It is at most 3 × 255² = 195075, far
            // inside the range of the type.
            nearest = std::min(nearest, uint32_t(dr * dr + dg * dg + db * db));
        }
        // The first marker is taken whatever its score, which gives `farthest` a real value to
        // beat even if magenta occurs in the image.
        if (&marker == &kMarkers[0] || nearest > farthest) {
            chosen = &marker;
            farthest = nearest;
        }
    }
    KXImageCreateParams create;
    KX_TRY(KXImageGetCreateParams(image, &create));
    KXSharedPtrC<__KXImage> color;
    KX_TRY(KXImageCreateWithParams3(create, color.out()));
    KX_TRY(KXImageFillColor(color, {chosen->r / 255.0f, chosen->g / 255.0f, chosen->b / 255.0f, 1.0f}, 0, 2));
    // Planes from 3 on are set to one, so that the marker itself is opaque and the mask alone
    // decides where it shows.
    if (KXImageGetTransparency(image))
        KX_TRY(KXImageFillColor(color, {1, 1, 1, 1}, 3, KXImageGetHiPlane(color)));
    KXSharedPtrC<__KXImage> painted;
    // The blend writes into this copy; the image that the caller passed stays unchanged.
    KX_TRY(KXImageCreateCopy(image, painted.out()));
    KX_TRY(KXEffectsBlendImagesWithOpacitiesAndMasks(KXEffectsInput(color), 1.0f, mask, KXEffectsInput(image), 1.0f,
                                                     nullptr, painted, &bounds, kKXBlendModeNormal));
    prepared = std::move(painted);
    colorName = QString::fromLatin1(chosen->name);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createInpaintRemote(const KXCoreMLImageGenerationParams& params, __KXDocRawData* rawData,
                                                 KXSharedPtrC<__KXImage> image, KXSharedPtrC<__KXImage> mask,
                                                 bool useGPU, int threads, __KXProgress* progress,
                                                 KXCoreMLImageGenerationResult& result)
{
    const int n = generationSize(params);
    result.clear();
    KX_REQUIRE(image && mask, kKXErrNoObject);
    const _KXRect imageBounds = KXImageGetBounds(image);
    const _KXRect maskBounds = KXImageGetBounds(mask);
    KX_REQUIRE(imageBounds.width == maskBounds.width && imageBounds.height == maskBounds.height, kKXErrBadParam);
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(image);
    KX_REQUIRE(photo, kKXErrMemory);
    const auto decode = KXMakeShared<KXCoreFilterRAWDecodeStage2Invertible>();
    decode->setRawDataRef(rawData);
    decode->setInputImage(photo.get());
    const KXSharedPtrCpp<KXCoreImage> decoded = decode->outputImage();
    KX_REQUIRE(decoded, kKXErrMemory);
    KXSharedPtrC<__KXImage> rendered;
    // The empty rectangle asks for the whole photo, as the model has to see the surroundings of
    // the mask too.
    KX_TRY(render(decoded, useGPU, threads, progress, {}, rendered));
    const _KXRect renderedBounds = KXImageGetBounds(rendered);
    const int longer = std::max(renderedBounds.width, renderedBounds.height);
    KX_REQUIRE(longer >= 1, kKXErrBadParam);
    KXSharedPtrC<__KXImage> fittedPhoto = rendered;
    KXSharedPtrC<__KXImage> fittedMask = mask;
    // Large photos are reduced, small ones are not enlarged. With n = 1024, one of 2048 × 1024
    // becomes 1024 × 512, while one of 600 × 400 keeps its size.
    if (longer > n) {
        const float scale = float(n) / float(longer);
        // In render() a count of zero leaves the choice to the job; the scaler is given at least
        // one thread.
        KX_TRY(KXImageCreateScaledImage2(rendered, scale, std::max(threads, 1), kKXBlitModeLanczos, fittedPhoto.out()));
        KX_TRY(KXImageCreateScaledImage2(mask, scale, std::max(threads, 1), kKXBlitModeBilinear, fittedMask.out()));
    }
    KX_REQUIRE(fittedPhoto && fittedMask, kKXErrBadParam);
    const _KXRect fitted = KXImageGetBounds(fittedPhoto);
    const _KXRect fittedMaskBounds = KXImageGetBounds(fittedMask);
    // Photo and mask were scaled in separate calls, and one placement is used for both, so their
    // sizes must agree to the pixel and fit the square.
    KX_REQUIRE(fitted.width == fittedMaskBounds.width && fitted.height == fittedMaskBounds.height && fitted.width <= n
                   && fitted.height <= n,
               kKXErrBadParam);
    // Centred in the square: 1024 × 512 goes to (0, 256) and 600 × 400 to (212, 312). The same
    // rectangle cuts the answer out again below.
    const _KXRect placement = KXRectMake((n - fitted.width) / 2, (n - fitted.height) / 2, fitted.width, fitted.height);
    const auto squared = [&](__KXImage* source, KXSharedPtrC<__KXImage>& out) -> int {
        KXImageCreateParams create;
        KX_TRY(KXImageGetCreateParams(source, &create));
        create.bounds = {0, 0, n, n};
        KXSharedPtrC<__KXImage> square;
        KX_TRY(KXImageCreateWithParams3(create, square.out()));
        // The border is zero in both squares: black in the image, and in the mask a part that gets
        // no marker colour.
        KX_TRY(KXImageFill(square, 0));
        KX_TRY(KXImageBlit(source, KXImageGetBounds(source), square, placement, kKXBlitModeDefault));
        out = std::move(square);
        return kKXNoError;
    };
    KXSharedPtrC<__KXImage> squareImage;
    KXSharedPtrC<__KXImage> squareMask;
    KX_TRY(squared(fittedPhoto, squareImage));
    KX_TRY(squared(fittedMask, squareMask));
    KXSharedPtrC<__KXImage> prepared;
    QString colorName;
    KX_TRY(createRemoteInpaintInput(squareImage, squareMask, prepared, colorName));
    const auto provider = std::make_shared<KXCoreMLRemoteImageEditFeatureProvider>();
    // Has the provider decode the answer, which is read below as an image and not as file data.
    provider->setDecodeOutputImage(true);
    provider->setMaskColor(colorName);
    provider->setJPEGQuality(kRemoteJPEGQuality);
    provider->addInputImage(prepared.get(), kKXImageFormatJPEG);
    KXCoreMLRemoteInferenceJob job;
    job.setProblem(kInpaintProblem);
    job.setProvider(provider);
    job.setProgress(progress);
    job.setPriority(kRemotePriority);
    KX_TRY(KXCoreMLRemoteInferenceService::sharedInstance()->scheduleJobSync(job));
    const KXImagePtr output = provider->outputImage();
    // The placement is only valid in a square of exactly n × n. An answer of another size would be
    // cut in the wrong place, so it counts as a failed inference.
    KX_REQUIRE(output && KXImageGetWidth(output) == n && KXImageGetHeight(output) == n, kKXErrRemoteInference);
    KXSharedPtrC<__KXImage> filled;
    KX_TRY(KXImageCreateCrop(output, placement, filled.out()));
    // Adjusts the colour and tone of the answer in place, with the photo and mask of the same size
    // as reference, before it is blended next to original pixels.
    KX_TRY(KXEffectsMatchImageColorAndTone(fittedPhoto, fittedMask, filled));
    result.setGeneratorName(QStringLiteral("Cloud GenAI"));
    result.setStatus(KXCoreMLImageGenerationResult::kSuccess);
    // Still at the fitted size; createInpaint or createOutpaint scales it to the photo or canvas.
    result.setPixels(filled);
    return kKXNoError;
}

int KXCoreMLImageGeneration::createInpaintStabilityAI(const KXCoreMLImageGenerationParams& params,
                                                      __KXDocRawData* rawData, KXSharedPtrC<__KXImage> image,
                                                      KXSharedPtrC<__KXImage> mask, bool useGPU, int threads,
                                                      __KXProgress* progress, KXCoreMLImageGenerationResult& result)
{
    KXCoreMLStabilityAPI client(params.stabilityAPIKey());
    result.clear();
    // The client fills `result` itself, and the fill is not doubled or cropped here as on the
    // local paths.
    return KX_LOGGED(client.createErased(rawData, image, mask, useGPU, threads, progress, result));
}

int KXCoreMLImageGeneration::createOutpaintStabilityAI(const KXCoreMLImageOutpaintParams& params,
                                                       __KXDocRawData* rawData, KXSharedPtrC<__KXImage> image,
                                                       const _KXRectF& photoRect, const _KXRectF& canvasRect,
                                                       bool useGPU, int threads, __KXProgress* progress,
                                                       KXCoreMLImageGenerationResult& result)
{
    KXCoreMLStabilityAPI client(params.stabilityAPIKey());
    result.clear();
    // Both rectangles are in canvas coordinates; the client gets the photo itself and not the
    // composed canvas.
    return KX_LOGGED(client.createOutpaint(rawData, image, photoRect, canvasRect, useGPU, threads, progress, result));
}

int KXCoreMLImageGeneration::createInpaintLocalDiffusion(const KXCoreMLImageGenerationParams& params,
                                                         __KXDocRawData* rawData, KXSharedPtrC<__KXImage> image,
                                                         KXSharedPtrC<__KXImage> mask, const _KXRect& maskBounds,
                                                         bool useGPU, int threads, __KXProgress* progress,
                                                         KXCoreMLImageGenerationResult& result)
{
    const int n = generationSize(params);
    const _KXRect square {0, 0, n, n};
    const _KXRect bounds = KXImageGetBounds(image);
    result.clear();
    KXSharedPtrC<__KXImage> painted;
    KX_TRY(createInpaintLocalRenderedMaskedPixels(params, rawData, image, mask, useGPU, threads, progress, painted));

    // The first pass sees the whole photo.
    {
        KXCoreMLImageGenerationParams pass = params;
        // Makes the denoiser take its plain start instead of the light second pass, whatever the
        // caller asked for; that wish is read from `params` further down.
        pass.setUseHighResolutionFix(false);
        const _KXRect source = KXRectIntersect(bounds, KXImageGetBounds(mask));
        const _KXRect target = targetFor(source, square);
        KXSharedPtrC<__KXImage> modelImage;
        KXSharedPtrC<__KXImage> modelMask;
        KX_TRY(createInpaintLocalModelInputs(painted, mask, source, target, square, progress, modelImage, modelMask));
        KXSharedPtrC<__KXImage> generated;
        KX_TRY(
            createInpaintLocalDiffusionUnsafePixels(pass, modelImage, modelMask, useGPU, threads, progress, generated));
        // The generated square has twice the model's size, hence the doubled target. Writing it
        // into `painted` also prepares the input of the second pass.
        KX_TRY(KXImageBlit2(generated, KXRectScaleD(target, 2.0), painted, source, kKXBlitModeDefault, progress));
    }

    // The high-resolution fix re-denoises a square around the mask lightly, at more model pixels per photo pixel.
    if (params.useHighResolutionFix()) {
        KXCoreMLImageGenerationParams pass = params;
        pass.setUseHighResolutionFix(true);
        _KXRect source {};
        KXSharedPtrC<__KXImage> refined;
        // `source` comes back as the window that was refined, and the next call derives its place
        // in the square from it.
        KX_TRY(createHighResolutionFixPixels(pass, mask, painted, bounds, maskBounds, square, useGPU, threads, progress,
                                             source, refined));
        KX_TRY(KXImageBlit2(refined, KXRectScaleD(targetFor(source, square), 2.0), painted, source, kKXBlitModeDefault,
                            progress));
    }

    bool flagged = true;
    // Checks the picture with both passes in it, so one check covers them together, and before any
    // pixels reach `result`.
    KX_TRY(checkSafety(painted, progress, threads, flagged));
    if (flagged) {
        refuse(result);
        return kKXNoError;
    }
    return succeedWithFill(image, painted, result);
}

int KXCoreMLImageGeneration::createOutpaintLocalDiffusion(const KXCoreMLImageGenerationParams& params,
                                                          __KXDocRawData* rawData, KXSharedPtrC<__KXImage> canvas,
                                                          KXSharedPtrC<__KXImage> canvasMask, bool useGPU, int threads,
                                                          __KXProgress* progress, KXCoreMLImageGenerationResult& result)
{
    result.clear();
    const int n = generationSize(params);
    _KXRectF fit {};
    KXSharedPtrC<__KXImage> modelImage;
    KXSharedPtrC<__KXImage> modelMask;
    KX_TRY(createOutpaintLocalInputs(n, rawData, canvas, canvasMask, useGPU, threads, progress, fit, modelImage,
                                     modelMask));
    const auto encoder = KXMakeShared<KXCoreMLImageEncoder>();
    KX_TRY(encoder->initializeWithColorProfile(modelImage.get(), nullptr));
    KX_TRY(runJob(KXString(kImageEncoderModelID), encoder.get(), progress, threads));
    const auto denoiser = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
    // The latents exist only once the encoder's job has run; in the same way `sample()` below
    // belongs after the denoiser's job.
    KX_TRY(denoiser->initialize(params, encoder->latents(), modelMask));
    KX_TRY(runJob(diffusionModelID(params), denoiser.get(), progress, 1));
    const auto decoder = KXMakeShared<KXCoreMLImageDecoder>();
    KX_TRY(decoder->initializeWithColorProfile(denoiser->sample(), nullptr));
    KX_TRY(runJob(KXString(kImageDecoderModelID), decoder.get(), progress, threads));
    // Borrowed from the decoder, which has to stay alive until the last use below. The contrast
    // step writes into these pixels.
    __KXImage* decoded = decoder->outputPixels();
    KX_REQUIRE(decoded, kKXErrGeneric);

    // Lifts the contrast of the generated area, which the model tends to leave flat.
    KXSharedPtrC<__KXImage> blurred;
    // The blur needs a destination of the mask's size and format, and the sharp mask stays as it
    // is.
    KX_TRY(KXImageCreateCopy(modelMask, blurred.out()));
    const _KXRect modelMaskBounds = KXImageGetBounds(modelMask);
    // With a soft mask the contrast rises gradually and leaves no visible edge along the border of
    // the photo.
    KX_TRY(KXEffectsBoxBlur(modelMask, blurred, &modelMaskBounds, kOutpaintBlur, progress));
    const _KXRect decodedBounds = KXImageGetBounds(decoded);
    KX_TRY(KXEffectsBrightnessContrastWithMask(decoded, decoded, blurred, &decodedBounds, 0.0f, kOutpaintContrast));

    // The upscaler sees the whole decoded square at once, prepared to the size its manifest sets.
    KXSharedPtrC<__KXImage> doubled;
    if (params.useSuperResolution()) {
        // The image encoder serves any model that turns one image into one tensor. For the
        // upscaler, that tensor is the enlarged picture, which createImageFromLatents turns back
        // into pixels.
        const auto upscaler = KXMakeShared<KXCoreMLImageEncoder>();
        KX_TRY(upscaler->initializeWithColorProfile(decoded, nullptr));
        KX_TRY(runJob(KXString(kImageResizeModelID), upscaler.get(), progress, threads));
        KX_TRY(upscaler->createImageFromLatents(doubled.outRef()));
    } else {
        KX_TRY(doubleModelOutput(decoded, false, progress, threads, doubled));
    }

    bool flagged = true;
    // Looks at the whole square before the canvas is cut out of it, so content outside the canvas
    // can lead to a refusal too.
    KX_TRY(checkSafety(doubled, progress, threads, flagged));
    if (flagged) {
        refuse(result);
        return kKXNoError;
    }
    return succeedWithCanvasFill(doubled, fit, result);
}

int KXCoreMLImageGeneration::createInpaintLocalDiffusionUnsafePixels(const KXCoreMLImageGenerationParams& params,
                                                                     KXSharedPtrC<__KXImage> image,
                                                                     KXSharedPtrC<__KXImage> mask, bool, int threads,
                                                                     __KXProgress* progress,
                                                                     KXSharedPtrC<__KXImage>& out)
{
    // Runs encoder, denoiser and decoder without the safety check. Both users of the result call
    // checkSafety themselves before they report success with it.
    out.reset();
    const auto encoder = KXMakeShared<KXCoreMLImageEncoder>();
    KX_TRY(encoder->initializeWithColorProfile(image.get(), nullptr));
    KX_TRY(runJob(KXString(kImageEncoderModelID), encoder.get(), progress, threads));
    const auto denoiser = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
    // The second pass gives the denoiser a strength and the encoded image twice, so it refines
    // what is there; the first pass gives it the encoded image and the mask alone.
    if (params.useHighResolutionFix())
        KX_TRY(denoiser->initialize(params, params.highResolutionFixStrength(), encoder->latents(), encoder->latents(),
                                    mask));
    else
        KX_TRY(denoiser->initialize(params, encoder->latents(), mask));
    // The denoising steps depend on each other: one thread.
    KX_TRY(runJob(diffusionModelID(params), denoiser.get(), progress, 1));
    const auto decoder = KXMakeShared<KXCoreMLImageDecoder>();
    KX_TRY(decoder->initializeWithColorProfile(denoiser->sample(), nullptr));
    KX_TRY(runJob(KXString(kImageDecoderModelID), decoder.get(), progress, threads));
    KXSharedPtrC<__KXImage> doubled;
    // Either way the output is twice the decoded size, which the callers assume when they double
    // their target rectangles.
    if (params.useSuperResolution())
        KX_TRY(superResolve(decoder->outputPixels(), progress, threads, doubled));
    else
        KX_TRY(KXImageCreateScaledImage2(decoder->outputPixels(), 2.0, 1, kKXBlitModeLanczos, doubled.out()));
    out = std::move(doubled);
    return kKXNoError;
}

int KXCoreMLImageGeneration::checkSafety(__KXImage* image, __KXProgress* progress, int threads, bool& flagged)
{
    // Set before the job runs, so that a checker that fails leaves the image marked as flagged and
    // not as passed.
    flagged = true;
    const auto checker = KXMakeShared<KXCoreMLSafetyChecker>();
    checker->setInputPixels(image);
    KX_TRY(runJob(KXString(kSafetyCheckerModelID), checker.get(), progress, threads));
    flagged = checker->hasHasNSFWConcepts();
    return kKXNoError;
}
