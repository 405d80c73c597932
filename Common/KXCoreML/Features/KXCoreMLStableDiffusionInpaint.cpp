/*
 * Feeds a latent inpainting model one denoising step at a time and keeps the evolving latents
 * between steps. initialize() stores the inputs, draws the noise and reduces the mask to latent
 * size; willEvaluate() then builds the scheduler and loads the prompt embeddings from the model,
 * and settles the starting latents. For each batch index, inputDataToTensor() hands out mSample
 * and the conditions, and outputDataFromTensor() overwrites mSample with the stepped and blended
 * latents that the next evaluation reads. The batch index is also the position in the scheduler's
 * timesteps, so evaluations must run in ascending order. The static methods() stands apart from a
 * run and turns model manifests into a sorted list of choices.
 */
#include "Common/KXCoreML/Features/KXCoreMLStableDiffusionInpaint.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"
#include "Common/KXCoreML/Features/KXCoreMLImageGeneration.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLManifest.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorMath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Effects/KXEffectsShift.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"
#include "Platform/Foundation/CFString.h"

#include <algorithm>
#include <cstring>

namespace {

/// The "text" of each element of the manifest's array under `key`, in order.
std::vector<KXString> promptTexts(CFDictionaryRef manifest, CFStringRef key)
{
    std::vector<KXString> texts;
    const CFArrayRef prompts = manifest->get<CFArrayRef>(key);
    if (!prompts)
        return texts;
    for (CFIndex i = 0; i < CFArrayGetCount(prompts); ++i) {
        const CFDictionaryRef prompt = CFCast<CFDictionary>(CFArrayGetValueAtIndex(prompts, i));
        const CFStringRef text = prompt ? prompt->get<CFStringRef>(CFSTR("text")) : nullptr;
        // An element that is no dictionary or has no text adds nothing, so the list can be shorter
        // than the array.
        if (text)
            texts.emplace_back(text);
    }
    return texts;
}

// The cut for both masks, applied after the scaling and again after the dilation. It lies far
// below one half, so a latent pixel that is only partly covered tends to count as masked.
constexpr float kMaskThreshold = 0.1f;
/// How far the blending mask reaches beyond the generated area, in latent pixels.
constexpr int kBlendDilation = 2;
// Mean 0 and deviation 1 leave the values as they are, so the mask tensors hold the image's own
// values.
constexpr _KXVec4F kUnitMean {0, 0, 0, 0};
constexpr _KXVec4F kUnitStd {1, 1, 1, 1};

/// `mask` grown by the dilation radius on the CPU, and binarised again.
int dilatedMask(__KXImage* mask, KXSharedPtrC<__KXImage>& out)
{
    const auto dilate = KXMakeShared<KXCoreFilterDilateErode>();
    dilate->setInputImageAtIndex(0, KXCoreImage::imageFromKXImage(mask).get());
    dilate->setMode(KXCoreFilterDilateErode::Dilate);
    dilate->setRadius(kBlendDilation);
    const KXSharedPtrCpp<KXCoreImage> image = dilate->outputImage();
    const auto job = KXMakeShared<KXCorePixelJob>();
    job->setUseGPU(false, true);
    job->setImage(image.get());
    // Drawing just the mask's own bounds cuts off what the dilation adds beyond the edges, so the
    // result keeps the latent size that mBlendMask expects.
    job->setDrawR(KXRectToKXRectF(KXImageGetBounds(mask)));
    job->setPixelOriginToZero(false);
    job->setThreads(1);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    __KXImage* grown = job->pixels();
    const _KXRect bounds = KXImageGetBounds(grown);
    KX_TRY(KXEffectsBinaryMask2(grown, grown, kMaskThreshold, &bounds));
    // The pixels come from the job, which ends with this function; the extra reference keeps the
    // image alive for the caller.
    out = KXRetainC(grown);
    return kKXNoError;
}

} // namespace

int KXCoreMLStableDiffusionInpaint::initialize(const KXCoreMLImageGenerationParams& params,
                                               const KXCoreMLTensor& maskedLatents, __KXImage* mask)
{
    // The empty tensor is the signal for willEvaluate() to start from pure noise, and strength 1
    // makes batchCount() return the full step count.
    return initialize(params, 1.0f, KXCoreMLTensor(), maskedLatents, mask);
}

int KXCoreMLStableDiffusionInpaint::initialize(const KXCoreMLImageGenerationParams& params, float strength,
                                               const KXCoreMLTensor& latents, const KXCoreMLTensor& maskedLatents,
                                               __KXImage* mask)
{
    const KXCoreMLShape shape = maskedLatents.shape();
    mParams = params;
    mStrength = strength;
    mSample = latents;
    mMaskedLatents = maskedLatents;
    mNoise = KXCoreML::randn(shape);
    // One mask channel serves all latent channels: masked latents of 1×4×64×64 give masks of
    // 1×1×64×64.
    const KXCoreMLShape maskShape {shape[0], 1, shape.rows(), shape.cols()};
    mMask = KXCoreMLTensor(maskShape, maskedLatents.dtype());
    mBlendMask = KXCoreMLTensor(maskShape, maskedLatents.dtype());
    // Only slice 0 is filled from the image below; clearing first gives the whole tensor defined
    // values.
    std::memset(mMask.data(), 0, mMask.byteCount());
    std::memset(mBlendMask.data(), 0, mBlendMask.byteCount());

    KXImageCreateParams create;
    // Starting from the mask's own parameters keeps its pixel format; only the bounds change to
    // the latent grid.
    KX_TRY(KXImageGetCreateParams(mask, &create));
    create.bounds = {0, 0, int32_t(shape.cols()), int32_t(shape.rows())};
    KXSharedPtrC<__KXImage> small;
    KX_TRY(KXImageCreateWithParams3(create, small.out()));
    KX_TRY(KXImageBlit2(mask, KXImageGetBounds(mask), small, create.bounds, kKXBlitModeBilinear, nullptr));
    // Bilinear scaling leaves values between 0 and 1 along the mask's edge, and the model's mask
    // has to be binary.
    KX_TRY(KXEffectsBinaryMask2(small, small, kMaskThreshold, &create.bounds));
    KX_TRY(mMask[0].copyFromImage(small, kUnitMean, kUnitStd));
    KXSharedPtrC<__KXImage> grown;
    // The dilation works on the already reduced mask, so its radius counts latent pixels. Before
    // the scaling, the same radius would cover only a few image pixels and mostly vanish.
    KX_TRY(dilatedMask(small, grown));
    KX_TRY(mBlendMask[0].copyFromImage(grown, kUnitMean, kUnitStd));
    return kKXNoError;
}

void KXCoreMLStableDiffusionInpaint::setScheduler(KXCoreMLScheduler* scheduler)
{
    // Takes a reference of its own, since configureScheduler() drops its local one on return.
    mScheduler = KXSharedPtrCpp<KXCoreMLScheduler>::retain(scheduler);
}

// Builds a fresh scheduler for the run and installs it only after its configuration was read, so a
// failure leaves mScheduler as it was.
int KXCoreMLStableDiffusionInpaint::configureScheduler(const KXCoreMLImageGenerationParams& params,
                                                       CFDictionaryRef config)
{
    KXSharedPtrCpp<KXCoreMLScheduler> scheduler;
    switch (params.scheduler()) {
    case kKXCoreMLSchedulerDDIM: scheduler = KXMakeShared<KXCoreMLDDIMScheduler>(); break;
    case kKXCoreMLSchedulerDPMSolverMultistep: scheduler = KXMakeShared<KXCoreMLDPMSolverMultistepScheduler>(); break;
    default: return KX_LOGGED(kKXErrBadParam);
    }
    KX_TRY(scheduler->fromConfig(config));
    scheduler->setTimesteps(params.steps(), mStrength, params.timestepSpacing());
    setScheduler(scheduler.get());
    return kKXNoError;
}

int KXCoreMLStableDiffusionInpaint::configurePrompts(KXCoreMLModel* model, CFArrayRef prompts,
                                                     std::vector<KXCoreMLTensor>& embeds)
{
    // Each entry either adds one tensor or ends the call with an error, so a position in `embeds`
    // equals the position in the manifest. Tensors loaded before an error stay in the list; the
    // caller clears it before the next run.
    for (CFIndex i = 0; i < CFArrayGetCount(prompts); ++i) {
        const CFDictionaryRef prompt = CFCast<CFDictionary>(CFArrayGetValueAtIndex(prompts, i));
        const CFStringRef file = prompt ? prompt->get<CFStringRef>(CFSTR("file")) : nullptr;
        // An entry without a name would be looked up as a null name in the archive.
        KX_REQUIRE(file, kKXErrBadParam);
        CFDataPtr data;
        KX_TRY(model->extractDataCopy(file, data.out()));
        KXCoreMLTensor tensor;
        KX_TRY(KXCoreMLTensor::load(data.get(), tensor));
        embeds.push_back(std::move(tensor));
    }
    return kKXNoError;
}

int KXCoreMLStableDiffusionInpaint::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel* model, __KXProgress*)
{
    const CFDictionaryRef manifest = model->manifest();
    const CFDictionaryRef config = manifest ? manifest->get<CFDictionaryRef>(CFSTR("scheduler")) : nullptr;
    // Also covers a null manifest, which the lines below use without another check.
    KX_REQUIRE(config, kKXErrBadParam);
    KX_TRY(configureScheduler(mParams, config));
    mPromptEmbeds.clear();
    if (const CFArrayRef prompts = manifest->get<CFArrayRef>(CFSTR("prompts")))
        KX_TRY(configurePrompts(model, prompts, mPromptEmbeds));
    mNegativePromptEmbeds.clear();
    // A manifest without this array is accepted here and leaves the list empty; it becomes an
    // error only if the model asks for the matching input.
    if (const CFArrayRef prompts = manifest->get<CFArrayRef>(CFSTR("negative_prompts")))
        KX_TRY(configurePrompts(model, prompts, mNegativePromptEmbeds));
    if (mSample.empty()) {
        mSample = mNoise;
        return kKXNoError;
    }
    // A schedule of no timesteps has none to noise the starting latents to.
    KX_REQUIRE(!mScheduler->timesteps().empty(), kKXErrBadParam);
    // mSample is both the starting input and the running state. After a job it holds the denoised
    // latents, so another run needs initialize() first, or those would be noised and used as the
    // start.
    mSample = mScheduler->addNoise(mSample, mNoise, mScheduler->timesteps().front());
    return kKXNoError;
}

int64_t KXCoreMLStableDiffusionInpaint::batchCount() const
{
    const int steps = mParams.steps();
    // The share is rounded down: 30 steps at strength 0.75 give 22, and 20 steps at 0.01 give 0,
    // raised to 1. The outer minimum caps a strength above 1 at the step count and keeps 0 steps
    // at 0.
    return std::min(int64_t(steps), std::max(int64_t(1), int64_t(float(steps) * mStrength)));
}

int KXCoreMLStableDiffusionInpaint::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t,
                                                   KXCoreMLShape& shape)
{
    // Names other than these three leave `shape` untouched. In a run from pure noise mSample gets
    // its shape only in willEvaluate(), so that has to come first.
    const QString input = CFStringToQString(name);
    if (input == QLatin1String("sample") || input == QLatin1String("masked_latents"))
        shape = mSample.shape();
    else if (input == QLatin1String("mask"))
        shape = mMask.shape();
    return kKXNoError;
}

int KXCoreMLStableDiffusionInpaint::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name,
                                                      int64_t batchIndex, KXCoreMLTensor& tensor)
{
    const QString input = CFStringToQString(name);
    // True when the tensor holds exactly one element, whatever its rank: {1} and {1, 1} pass, {2}
    // doesn't. It guards the scalar inputs, which are written through a raw pointer.
    const auto single = [&]() {
        const KXCoreMLShape shape = tensor.shape();
        int64_t count = 1;
        for (int64_t d = 0; d < shape.size(); ++d)
            count *= shape[d];
        return count == 1;
    };
    const auto embedding = [&](const std::vector<KXCoreMLTensor>& list, int32_t index) -> int {
        KX_REQUIRE(!list.empty(), kKXErrBadParam);
        // An index outside the list falls back to the first embedding: with three entries, -1 and
        // 3 both select entry 0, while 2 selects the last.
        const size_t at = index >= 0 && size_t(index) < list.size() ? size_t(index) : 0;
        KX_TRY(tensor.copy(list[at]));
        return kKXNoError;
    };
    if (input == QLatin1String("sample")) {
        KX_TRY(tensor.copy(mSample));
    } else if (input == QLatin1String("mask")) {
        KX_TRY(tensor.copy(mMask));
    } else if (input == QLatin1String("masked_latents")) {
        KX_TRY(tensor.copy(mMaskedLatents));
    } else if (input == QLatin1String("timestep")) {
        // A manifest of no noise schedule gives no timesteps for the evaluations the step count asks for.
        KX_REQUIRE(single() && size_t(batchIndex) < mScheduler->timesteps().size(), kKXErrBadParam);
        *tensor.data<int32_t>() = mScheduler->timesteps()[size_t(batchIndex)];
    } else if (input == QLatin1String("guidance_scale")) {
        KX_REQUIRE(single(), kKXErrBadParam);
        *tensor.data<float>() = mParams.guidanceScale();
    } else if (input == QLatin1String("prompt_embeds")) {
        KX_TRY(embedding(mPromptEmbeds, mParams.promptIndex()));
    } else if (input == QLatin1String("negative_prompt_embeds")) {
        KX_TRY(embedding(mNegativePromptEmbeds, mParams.negativePromptIndex()));
    } else {
        // An unknown input stops the job, as the model would otherwise run on a tensor nobody
        // filled.
        return KX_LOGGED(kKXErrBadParam);
    }
    return kKXNoError;
}

int KXCoreMLStableDiffusionInpaint::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                                         const KXCoreMLTensor& tensor)
{
    const std::vector<int>& timesteps = mScheduler->timesteps();
    const size_t i = size_t(batchIndex);
    mSample = mScheduler->step(mSample, tensor, timesteps[i]);
    // A scale of zero or less turns the blending off, and the scheduler's result stands. The
    // negated comparison sends a NaN the same way.
    if (!(mParams.originalScale() > 0) || mMaskedLatents.empty() || mBlendMask.empty())
        return kKXNoError;
    float weight = 1.0f;
    KXCoreMLTensor reference;
    // After the last step no timestep is left to noise to, so the reference is the clean masked
    // latents at full weight, whatever the original scale.
    if (i + 1 >= timesteps.size()) {
        reference = mMaskedLatents;
    } else {
        const float next = float(timesteps[i + 1]);
        const float first = float(timesteps.front());
        const float last = float(timesteps.back());
        // p runs from near 0 to 1 over the schedule and s smooths it, so the weight glides from
        // about 1 to the original scale. For timesteps 900, 600, 300, 0 and scale 0.5, the first
        // step has next = 600, p = 1/3, s ≈ 0.26 and weight ≈ 0.87; the third has p = 1 and weight
        // 0.5. A single timestep, where first equals last, never reaches this division.
        const float p = 1.0f - (next - last) / (first - last);
        const float s = (3.0f - 2.0f * p) * p * p;
        weight = s * mParams.originalScale() + (1.0f - s);
        // Reuses the noise drawn in initialize() instead of a new draw, so the reference carries
        // the same noise as the run's starting latents.
        reference = mScheduler->addNoise(mMaskedLatents, mNoise, timesteps[i + 1]);
    }
    // blended = sample · M + reference · (1 − M); sample += weight · (blended − sample).
    const KXCoreMLShape shape = mSample.shape();
    KXCoreMLTensor inverse(mBlendMask.shape(), kKXCoreMLTensorFloat32);
    KXCoreML::sub(1.0f, mBlendMask, inverse);
    KXCoreMLTensor blended(shape, kKXCoreMLTensorFloat32);
    KXCoreMLTensor part(shape, kKXCoreMLTensorFloat32);
    KXCoreML::mul(mSample, mBlendMask, blended);
    KXCoreML::mul(reference, inverse, part);
    KXCoreML::add(blended, part, blended);
    // `part` now becomes the correction towards the blend. Where the mask is 0, a sample of 2 and
    // a reference of 6 differ by 4, and weight 0.5 moves the sample to 4; where it is 1, the
    // difference is 0 and the sample stays.
    KXCoreML::sub(blended, mSample, part);
    KXCoreML::mul(part, weight, part);
    KXCoreMLTensor next(shape, kKXCoreMLTensorFloat32);
    KXCoreML::add(mSample, part, next);
    mSample = next;
    return kKXNoError;
}

std::vector<KXCoreMLImageGenerationMethod> KXCoreMLStableDiffusionInpaint::methods()
{
    return methods(CFString::make(QString::fromLatin1(KXCoreMLImageGeneration::kDiffusionInpaintProblem)).get());
}

std::vector<KXCoreMLImageGenerationMethod> KXCoreMLStableDiffusionInpaint::methods(CFStringRef problem)
{
    std::vector<KXCoreMLImageGenerationMethod> list;
    const QString language = KXLocaleGetDefaultLanguageCode();
    const CFStringPtr code = language.isEmpty() ? CFStringPtr() : CFString::make(language);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    for (const auto& [modelID, manifest] : service.manifests()) {
        const CFDictionaryRef dictionary = manifest.toCFDictionary();
        const CFDictionaryRef problems = dictionary ? dictionary->get<CFDictionaryRef>(CFSTR("problems")) : nullptr;
        // A model that lists further problems beside the wanted one is left out, and a null
        // `problem` yields an empty list.
        if (!problems || CFDictionaryGetCount(problems) != 1 || !problem)
            continue;
        const CFDictionaryRef entry = problems->get<CFDictionaryRef>(problem);
        // The type is checked here because the read with default 0 below couldn't tell a missing
        // version from version 0.
        const CFNumberRef version = entry ? CFCast<CFNumber>(entry->value(CFSTR("version"))) : nullptr;
        if (!version)
            continue;
        KXCoreMLImageGenerationMethod method;
        // The version sits above the low eight bits and the mode is or-ed in below: version 3
        // gives 0x300 combined with the mode.
        method.generationID = KXCoreMLImageGenerationID((uint32_t(entry->get<int32_t>(CFSTR("version"), 0)) << 8)
                                                        | kKXCoreMLImageGenerationModeLocalDiffusion);
        // Without a display name the method is still listed, with its name left as constructed.
        if (CFStringRef text = nullptr;
            KXCoreMLExtractTranslatedString(code.get(), entry, CFSTR("display_name"), text) && text)
            method.name = KXString(text);
        method.modelID = modelID;
        // This job carries only the model's ID and is never run; it exists to ask the service
        // whether the model could be scheduled.
        KXCoreMLInferenceJob job;
        job.setModelID(modelID.toCFString());
        method.available = service.canScheduleJob(job);
        method.prompts = promptTexts(dictionary, CFSTR("prompts"));
        method.negativePrompts = promptTexts(dictionary, CFSTR("negative_prompts"));
        list.push_back(std::move(method));
    }
    // The manifests arrive in the service's order, so the list is sorted at the end. Entries whose
    // IDs rank equal may come out in either order, as std::sort isn't stable.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return KXCoreMLImageGeneration::precedes(a.generationID, b.generationID);
    });
    return list;
}
