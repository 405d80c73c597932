#pragma once

#include "Common/KXCoreML/Features/KXCoreMLImageGenerationParams.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Foundation/CFBase.h"

#include <vector>

/// Turns a diffusion model's noise prediction into the latents of the next, less noisy timestep. Configured from the
/// model's training schedule, then given the steps, a strength and a spacing; it lists the timesteps to visit, noises
/// clean latents to a timestep, and takes one denoising step. One scheduler serves one generation on one thread.
class KXCoreMLScheduler : public CBaseCore {
public:
    /// Reads "alphas_cumprod" (and what the scheduler needs besides); kKXErrBadParam when they aren't numbers.
    virtual int fromConfig(CFDictionaryRef config) = 0;
    /// Fewer than one step counts as one; every timestep lies within the training schedule.
    virtual void setTimesteps(int steps, float strength, KXCoreMLTimestepSpacing spacing) = 0;
    /// From the noisiest down.
    virtual const std::vector<int>& timesteps() const = 0;
    virtual KXCoreMLTensor addNoise(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise, int timestep) = 0;
    virtual KXCoreMLTensor step(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise, int timestep) = 0;

    /// The candidate list of a spacing, before the strength shortens it, cut to 0..count-1.
    static std::vector<int> spacedTimesteps(int count, int steps, KXCoreMLTimestepSpacing spacing);
    /// The least noisy end of `candidates` that `strength` of `steps` keeps: at least one entry.
    static std::vector<int> keptTimesteps(const std::vector<int>& candidates, int steps, float strength);
    /// a × x + b × y, a new float32 tensor of x's shape; y may be empty, and then b is not used.
    static KXCoreMLTensor combine(float a, const KXCoreMLTensor& x, float b, const KXCoreMLTensor& y);
    /// "alphas_cumprod" of the configuration.
    static int readAlphas(CFDictionaryRef config, std::vector<float>& alphas);
};

/// Deterministic DDIM.
class KXCoreMLDDIMScheduler final : public KXCoreMLScheduler {
public:
    KXCoreMLDDIMScheduler() = default;

    int fromConfig(CFDictionaryRef config) override;
    void setTimesteps(int steps, float strength, KXCoreMLTimestepSpacing spacing) override;
    const std::vector<int>& timesteps() const override { return mTimesteps; }
    KXCoreMLTensor addNoise(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise, int timestep) override;
    /// The previous timestep is the next entry of the list, or the final ᾱ after the last one.
    KXCoreMLTensor step(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise, int timestep) override;

private:
    float alpha(int timestep) const;

    std::vector<float> mAlphasCumprod;
    float mFinalAlphaCumprod = 0.0f;
    std::vector<int> mTimesteps;
    /// The training steps over the step count for a schedule of full strength; 0 for a shortened one.
    int mFullStride = 0;
};

/// The second-order multistep DPM-Solver in its data-prediction form, with midpoint updates, for models that
/// predict noise.
class KXCoreMLDPMSolverMultistepScheduler final : public KXCoreMLScheduler {
public:
    KXCoreMLDPMSolverMultistepScheduler() = default;

    int fromConfig(CFDictionaryRef config) override;
    void setTimesteps(int steps, float strength, KXCoreMLTimestepSpacing spacing) override;
    const std::vector<int>& timesteps() const override { return mTimesteps; }
    /// A timestep that isn't in the list leaves the latents as they are.
    KXCoreMLTensor addNoise(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise, int timestep) override;
    /// First order at the first and the last step, second order between. A step past the end of the list changes
    /// nothing.
    KXCoreMLTensor step(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise, int timestep) override;

    int stepIndex() const { return mStepIndex; }
    const std::vector<float>& sigmas() const { return mSigmas; }
    int32_t algorithmType() const { return mAlgorithmType; }
    int32_t solverType() const { return mSolverType; }
    int32_t predictionType() const { return mPredictionType; }
    int32_t solverOrder() const { return mSolverOrder; }
    /// (α, σ) of a noise level σ.
    static std::pair<float, float> sigmaToAlphaSigmaT(float sigma);

private:
    float sigmaOf(int timestep) const;
    /// The model's noise as the data it predicts, at the current noise level: (x - sigma noise) / alpha.
    KXCoreMLTensor convertModelOutput(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise) const;

    // The form this scheduler runs, fixed at construction: data prediction (2), the midpoint update (0), a model that
    // predicts the added noise (0), second order.
    const int32_t mAlgorithmType = 2;
    const int32_t mSolverType = 0;
    const int32_t mPredictionType = 0;
    std::vector<float> mAlphasCumprod;
    const int32_t mSolverOrder = 2;
    std::vector<KXCoreMLTensor> mModelOutputs;
    std::vector<float> mSigmas;
    std::vector<int> mTimesteps;
    int mStepIndex = 0;
};
