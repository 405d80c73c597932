#pragma once

#include "Common/KXCoreML/Features/KXCoreMLImageGenerationParams.h"
#include "Common/KXCoreML/Features/KXCoreMLScheduler.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <vector>

struct __KXImage;

/// The feature provider of the on-device latent-diffusion inpainting UNet. One job evaluates the model once per
/// denoising step: it feeds "sample", "mask", "masked_latents", "timestep", "guidance_scale", "prompt_embeds" and
/// "negative_prompt_embeds", lets the manifest's scheduler take a step with the predicted noise, and pulls the latents
/// outside the mask (grown by two latent pixels) back towards the masked latents noised to the coming timestep,
/// replacing them at the last step. Created and initialised on the caller's thread; the job then calls it on the
/// inference worker, one call at a time.
class KXCoreMLStableDiffusionInpaint : public KXCoreMLFeatureProvider {
public:
    KXCoreMLStableDiffusionInpaint() = default;
    ~KXCoreMLStableDiffusionInpaint() override = default;

    /// Prepares a run of the `strength` share of the steps, starting from `latents` noised to the first kept
    /// timestep, or from pure noise when `latents` is empty. `mask` has the size of the image that was encoded.
    int initialize(const KXCoreMLImageGenerationParams& params, float strength, const KXCoreMLTensor& latents,
                   const KXCoreMLTensor& maskedLatents, __KXImage* mask);
    /// All the steps from pure noise.
    int initialize(const KXCoreMLImageGenerationParams& params, const KXCoreMLTensor& maskedLatents, __KXImage* mask);
    /// The latents; after the job, the denoised ones.
    const KXCoreMLTensor& sample() const { return mSample; }
    const KXCoreMLTensor& mask() const { return mMask; }
    const KXCoreMLTensor& blendMask() const { return mBlendMask; }
    const KXCoreMLTensor& noise() const { return mNoise; }
    float strength() const { return mStrength; }
    KXCoreMLScheduler* scheduler() const { return mScheduler.get(); }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    /// The number of denoising steps: the strength's share of the steps, at least 1 and at most all.
    int64_t batchCount() const override;
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

    /// The methods of the models whose manifests solve `problem` alone, greatest version first, with their
    /// predefined prompts. A model whose archive this machine can't run is listed as not available.
    static std::vector<KXCoreMLImageGenerationMethod> methods(CFStringRef problem);
    static std::vector<KXCoreMLImageGenerationMethod> methods();

private:
    int configureScheduler(const KXCoreMLImageGenerationParams& params, CFDictionaryRef config);
    int configurePrompts(KXCoreMLModel* model, CFArrayRef prompts, std::vector<KXCoreMLTensor>& embeds);
    void setScheduler(KXCoreMLScheduler* scheduler);

    KXSharedPtrCpp<KXCoreMLScheduler> mScheduler;
    KXCoreMLImageGenerationParams mParams;
    float mStrength = 1.0f;
    KXCoreMLTensor mSample;
    KXCoreMLTensor mNoise;
    KXCoreMLTensor mMaskedLatents;
    KXCoreMLTensor mMask;
    KXCoreMLTensor mBlendMask;
    std::vector<KXCoreMLTensor> mPromptEmbeds;
    std::vector<KXCoreMLTensor> mNegativePromptEmbeds;
};
