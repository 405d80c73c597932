/*
 * Turns the prompts on a photo into a selection mask in two stages. initialize fixes the photo's
 * geometry and fills in an encoder job, whose output setImageFeatures keeps. Each mask request
 * then reuses those features: it takes the mask from the state or runs a decoder job, refines it
 * if an image is given, and resizes it to the requested scale. A switch read from the
 * configuration is shared by all instances.
 */
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingDecoder.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingEncoder.h"
#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXString.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr CFStringRef kEncoderProblem = CFSTR("segment-anything-encoder");
constexpr CFStringRef kDecoderProblem = CFSTR("segment-anything-decoder");
const QString kConfigBundle = QStringLiteral("segment_anything");

// Atomic, as the configuration callback may store it while other threads read it.
std::atomic<bool> sPreviewBundleInsert = true;

} // namespace

int KXCoreMLSegmentAnything::initialize(IKXCoreStackCtrlr* ctrlr, int versionID, KXCoreMLInferenceJob& job)
{
    mVersionID = versionID;
    mImageRect = ctrlr->origImageRectAt100();
    // A photo of 4096 by 2048 gets 1024 / 4096 = 0.25 and so measures 1024 by 512 in the working
    // space.
    mScaleFactor = float(kImageSize) / std::max(mImageRect.width, mImageRect.height);

    // The steps sit in a lambda so that an early return from one of them still reaches the
    // invalidation of the render below.
    const auto prepare = [&]() -> int {
        KXCoreStackCreateImageParams params;
        params.setScaleFactor(mScaleFactor);
        params.setRenderID(QLatin1String(kRenderID));
        KXCoreImage* made = nullptr;
        const int rendered = ctrlr->createNamedImage(QStringLiteral("original_image"), params, made);
        // Adopted before the status is checked, so that an image is released even if the call that
        // made it reports a failure.
        const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(made);
        KX_TRY(rendered);

        const auto encoder = KXMakeShared<KXCoreMLSegmentAnythingEncoder>();
        encoder->setImageSize(kImageSize);
        // The shorter side doesn't fill the square, so the rest is padded at the bottom and right,
        // which keeps the photo's origin at the origin of the input.
        encoder->setResizeMode(KXCoreMLImageProcessor::BottomRightPad);
        encoder->setImageMean({0.485f, 0.456f, 0.406f, 0.0f});
        encoder->setImageStd({0.229f, 0.224f, 0.225f, 1.0f});
        encoder->setSegmentAnything(this);
        const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
        KX_TRY(encoder->initializeWithColorProfile(image.get(), profile.get()));

        KXString modelID;
        KX_TRY(KXCoreMLInferenceService::sharedInstance().modelIDForProblem(kEncoderProblem, versionID, modelID));
        job.setModelID(modelID.toCFString());
        job.setProvider(encoder.get());
        // The sign survives as a bit pattern: a bias of -1 is passed as the largest 64-bit value,
        // which reads back as -1.
        job.setPriority(uint64_t(int64_t(ctrlr->inferencePriorityBias())));
        return int(kKXNoError);
    };
    const int status = prepare();
    // The encoder's render is needed only once.
    ctrlr->invalidateRenderID(QLatin1String(kRenderID));
    return status;
}

// The buffer is allocated anew only when the type or the shape differs; otherwise the new features
// overwrite the old ones in place. An empty tensor is refused and leaves the kept features alone.
int KXCoreMLSegmentAnything::setImageFeatures(const KXCoreMLTensor& features)
{
    KX_REQUIRE(!features.empty(), kKXErrBadParam);
    if (mImageFeatures.empty() || mImageFeatures.dtype() != features.dtype()
        || mImageFeatures.shape() != features.shape())
        mImageFeatures = KXCoreMLTensor(features.shape(), features.dtype());
    KX_TRY(mImageFeatures.copy(features));
    return kKXNoError;
}

int KXCoreMLSegmentAnything::fillInDecoderJob(const KXCoreMLSegmentAnythingMaskState& state, int priority,
                                              KXCoreMLInferenceJob& job) const
{
    KXString modelID;
    KX_TRY(
        KX_LOGGED(KXCoreMLInferenceService::sharedInstance().modelIDForProblem(kDecoderProblem, mVersionID, modelID)));
    const auto decoder = KXMakeShared<KXCoreMLSegmentAnythingDecoder>();
    // The caller's state is const, so the version is set on a copy, and it is this copy that
    // receives the decoder's mask.
    KXCoreMLSegmentAnythingMaskState copy(state);
    // Pixels of another model version are dropped with the change.
    copy.setVersionID(mVersionID);
    decoder->setMaskState(copy);
    // The decoder works in the scaled space, so it gets the scaled rectangle together with the
    // factor that leads there.
    decoder->setImageRect(KXRectFScale(mImageRect, mScaleFactor));
    decoder->setScaleFactor(mScaleFactor);
    decoder->setImageFeatures(mImageFeatures);
    job.setModelID(modelID.toCFString());
    job.setProvider(decoder.get());
    job.setMaxThreads(1);
    job.setDeviceID(kKXCoreMLDeviceIDCPU);
    job.setPriority(uint64_t(int64_t(priority)));
    return kKXNoError;
}

// The steps run in a fixed order: get the mask, refine it, resize it. Refinement thus works on the
// mask at the size the decoder gave it, whatever scale was asked for. On failure `out` stays null.
int KXCoreMLSegmentAnything::createMaskPixels(float scale, const KXCoreMLSegmentAnythingMaskState& state,
                                              __KXImage* image, IKXSegmentMap* quickMask, int priority,
                                              uint64_t maxThreads, __KXProgress* progress, __KXImage*& out) const
{
    out = nullptr;
    KXImagePtr raw;
    // A mask in the state saves the decoder run. A mask decoded below isn't written back to the
    // state, so the same request with the same state runs the decoder again.
    if (state.hasLatestPixels()) {
        raw = state.latestMaskPixelsCopy();
    } else {
        KXCoreMLInferenceJob job;
        KX_TRY(fillInDecoderJob(state, priority, job));
        job.setProgress(progress);
        KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
        // The cast holds because fillInDecoderJob has just set a provider of this type. The pixels
        // must be fetched before the job leaves this block, as it owns the decoder.
        const auto* decoder = static_cast<const KXCoreMLSegmentAnythingDecoder*>(job.provider());
        raw = decoder->maskState().latestMaskPixelsCopy();
    }
    if (!raw)
        return KX_LOGGED(kKXErrNotFound);

    KXImagePtr refined;
    // Without an image the quick mask, the matting version and the thread limit have no effect,
    // and the decoder's mask goes straight to resizing.
    if (image) {
        __KXImage* made = nullptr;
        KX_TRY(createRefinedMaskPixels(image, quickMask, raw.get(), state.mattingVersion(), priority, maxThreads,
                                       progress, made));
        refined = KXAdoptC(made);
    } else {
        refined = raw;
    }
    __KXImage* resized = nullptr;
    KX_TRY(createResizedMaskPixels(scale, refined.get(), resized));
    out = resized;
    return kKXNoError;
}

int KXCoreMLSegmentAnything::createMaskImage(float scale, const KXCoreMLSegmentAnythingMaskState& state,
                                             __KXImage* image, IKXSegmentMap* quickMask, int priority,
                                             uint64_t maxThreads, __KXProgress* progress, KXCoreImage*& out) const
{
    out = nullptr;
    __KXImage* made = nullptr;
    KX_TRY(createMaskPixels(scale, state, image, quickMask, priority, maxThreads, progress, made));
    // Takes over the reference that createMaskPixels handed out, so the pixels are released here
    // once the engine image has been made from them.
    const KXImagePtr pixels = KXAdoptC(made);
    out = KXCoreImage::imageFromKXImage(pixels.get()).detach();
    return kKXNoError;
}

int KXCoreMLSegmentAnything::createRefinedMaskPixels(__KXImage* image, IKXSegmentMap* quickMask, __KXImage* mask,
                                                     int mattingVersion, int priority, uint64_t maxThreads,
                                                     __KXProgress* progress, __KXImage*& out) const
{
    return KXCoreMLImageMatting::createRefinedMaskPixels(image, quickMask, mask, mattingVersion, priority, maxThreads,
                                                         progress, out);
}

int KXCoreMLSegmentAnything::createResizedMaskPixels(float scale, __KXImage* mask, __KXImage*& out) const
{
    out = nullptr;
    const _KXRect target = KXRectFToKXRectISQ(KXRectFScale(mImageRect, scale));
    if (KXRectEqual(target, mask->bounds())) {
        // The result is then the mask itself with one more reference, not a copy, so writing to it
        // would also change the mask held elsewhere.
        out = KXImagePtr::retain(mask).detach();
        return kKXNoError;
    }
    KXImageCreateParams params;
    // Taking the parameters from the mask keeps its pixel format; only the bounds are replaced.
    KX_TRY(KXImageGetCreateParams(mask, &params));
    params.bounds = target;
    KXImagePtr resized;
    KX_TRY(KXImageCreateWithParams3(params, resized.out()));
    KX_TRY(KXImageBlit(mask, mask->bounds(), resized.get(), target));
    // Handed over only after the blit succeeded. On an earlier return the local pointer frees the
    // unfinished image.
    out = resized.detach();
    return kKXNoError;
}

// Loads the current value first, so the switch is right before the first callback comes. The host
// configuration isn't used.
int KXCoreMLSegmentAnything::registerModel(IKXHostConfig*)
{
    KXConfig* config = KXConfig::sharedInstance();
    loadConfig(config);
    KX_TRY(config->registerCallback(kConfigBundle, &KXCoreMLSegmentAnything::loadConfig));
    return kKXNoError;
}

void KXCoreMLSegmentAnything::loadConfig(KXConfig* config)
{
    bool flag = false;
    // Stored only when the read succeeds, so a missing entry keeps the value in force.
    if (config && config->valueBool(kConfigBundle, QStringLiteral("preview_bundle_insert"), flag) == kKXNoError)
        sPreviewBundleInsert = flag;
}

bool KXCoreMLSegmentAnything::previewBundleInsert()
{
    return sPreviewBundleInsert;
}

// Asks about the encoder only; the decoder of the same version is looked up when a decoder job is
// filled in.
bool KXCoreMLSegmentAnything::versionSupported(int versionID)
{
    return KXCoreMLInferenceService::sharedInstance().modelSupported(kEncoderProblem, versionID);
}
