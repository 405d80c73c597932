/*
 * Plans and carries out the denoising steps of a diffusion run with one of two solvers. fromConfig
 * loads the training schedule, setTimesteps picks the timesteps to visit, and step then moves the
 * latents from one to the next. Both solvers share the static helpers for listing timesteps and
 * mixing tensors. The DDIM solver finds its place from the timestep it is given, whereas the
 * multistep solver counts its own steps and remembers earlier predictions, so its steps must be
 * taken in list order.
 */
#include "Common/KXCoreML/Features/KXCoreMLScheduler.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensorMath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"

#include <algorithm>
#include <cmath>

namespace {

int roundHalfAway(float value)
{
    return int(value < 0 ? value - 0.5f : value + 0.5f);
}

} // namespace

// With count 1000 and 4 steps, leading spacing gives 751, 501, 251, 1 and trailing gives 999, 749,
// 499, 249. Another spacing value lists the whole schedule from count-1 to 0 and ignores the step
// count.
std::vector<int> KXCoreMLScheduler::spacedTimesteps(int count, int steps, KXCoreMLTimestepSpacing spacing)
{
    std::vector<int> list;
    if (count <= 0)
        return list;
    // A step count below one would divide by zero.
    steps = std::max(steps, 1);
    const float n = float(count);
    if (spacing == kKXCoreMLTimestepSpacingLeading) {
        const float ratio = n / float(steps);
        for (int i = steps - 1; i >= 0; --i)
            list.push_back(roundHalfAway(float(i) * ratio) + 1);
    } else if (spacing == kKXCoreMLTimestepSpacingTrailing) {
        const float stride = n / float(steps);
        for (float x = n; x > 0; x -= stride)
            list.push_back(roundHalfAway(x) - 1);
    } else {
        for (int t = count - 1; t >= 0; --t)
            list.push_back(t);
    }
    // Float remainders can reach one past either end of the schedule.
    for (int& t : list)
        t = std::clamp(t, 0, count - 1);
    return list;
}

// With 4 steps and strength 0.5, the candidates 751, 501, 251, 1 are cut to 251, 1. The product is
// truncated, so strength 0.7 keeps 2 as well, and strength 0 still keeps one. An empty candidate
// list stays empty.
std::vector<int> KXCoreMLScheduler::keptTimesteps(const std::vector<int>& candidates, int steps, float strength)
{
    steps = std::max(steps, 1);
    const int wanted = std::clamp(int(float(steps) * strength), 1, steps);
    const size_t kept = std::min(size_t(wanted), candidates.size());
    return std::vector<int>(candidates.end() - std::ptrdiff_t(kept), candidates.end());
}

KXCoreMLTensor KXCoreMLScheduler::combine(float a, const KXCoreMLTensor& x, float b, const KXCoreMLTensor& y)
{
    KXCoreMLTensor out(x.shape(), kKXCoreMLTensorFloat32);
    KXCoreML::mul(x, a, out);
    if (!y.empty()) {
        KXCoreMLTensor scaled(y.shape(), kKXCoreMLTensorFloat32);
        KXCoreML::mul(y, b, scaled);
        KXCoreML::add(out, scaled, out);
    }
    return out;
}

// The list is cleared first, so a failure midway leaves just the values read before the bad entry.
int KXCoreMLScheduler::readAlphas(CFDictionaryRef config, std::vector<float>& alphas)
{
    alphas.clear();
    KX_REQUIRE(config, kKXErrBadParam);
    const CFArrayRef list = config->get<CFArrayRef>(CFSTR("alphas_cumprod"));
    KX_REQUIRE(list, kKXErrBadParam);
    for (CFIndex i = 0; i < CFArrayGetCount(list); ++i) {
        const CFNumberRef number = CFCast<CFNumber>(CFArrayGetValueAtIndex(list, i));
        KX_REQUIRE(number, kKXErrBadParam);
        alphas.push_back(float(number->toReal()));
    }
    return kKXNoError;
}

int KXCoreMLDDIMScheduler::fromConfig(CFDictionaryRef config)
{
    KX_TRY(readAlphas(config, mAlphasCumprod));
    // The configuration is known not to be null here, because readAlphas has rejected that case.
    const CFNumberRef final = CFCast<CFNumber>(config->value(CFSTR("final_alpha_cumprod")));
    KX_REQUIRE(final, kKXErrBadParam);
    mFinalAlphaCumprod = float(final->toReal());
    // The spacing -1 matches neither named spacing and so selects the full schedule, which stands
    // until setTimesteps is called.
    mTimesteps = spacedTimesteps(int(mAlphasCumprod.size()), int(mAlphasCumprod.size()), KXCoreMLTimestepSpacing(-1));
    return kKXNoError;
}

// Needs fromConfig first, as the schedule's length comes from there. With 1000 training steps and
// 4 steps, full strength gives a stride of 250; strength 0.5 leaves two entries and a stride of 0.
void KXCoreMLDDIMScheduler::setTimesteps(int steps, float strength, KXCoreMLTimestepSpacing spacing)
{
    const int n = int(mAlphasCumprod.size());
    mTimesteps = keptTimesteps(spacedTimesteps(n, steps, spacing), steps, strength);
    // A schedule of full strength steps by the training steps over the step count; a shortened one has no step count.
    mFullStride = int(mTimesteps.size()) == std::max(steps, 1) ? n / std::max(steps, 1) : 0;
}

float KXCoreMLDDIMScheduler::alpha(int timestep) const
{
    if (timestep < 0 || timestep >= int(mAlphasCumprod.size()))
        return mFinalAlphaCumprod;
    return mAlphasCumprod[size_t(timestep)];
}

KXCoreMLTensor KXCoreMLDDIMScheduler::addNoise(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise, int timestep)
{
    const float a = alpha(timestep);
    return combine(std::sqrt(a), latents, std::sqrt(1 - a), noise);
}

KXCoreMLTensor KXCoreMLDDIMScheduler::step(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise, int timestep)
{
    // A list that a strength below 1 shortened steps to its next entry: a stride from the step count would pass it.
    int previous = timestep - mFullStride;
    // For the shortened list 251, 1 the step from 251 goes to 1, and the step from 1 gets -1,
    // which selects the final alpha. With a stride of 250, timestep 1 becomes -249 and ends the
    // same way.
    if (mFullStride == 0) {
        const auto at = std::find(mTimesteps.begin(), mTimesteps.end(), timestep);
        previous = at != mTimesteps.end() && at + 1 != mTimesteps.end() ? *(at + 1) : -1;
    }
    const float a = alpha(timestep);
    const float ap = previous >= 0 ? alpha(previous) : mFinalAlphaCumprod;
    // Solves the addNoise mix for the clean latents, then mixes them with the same noise again at
    // the lower noise level.
    const KXCoreMLTensor predicted = combine(1 / std::sqrt(a), latents, -std::sqrt(1 - a) / std::sqrt(a), noise);
    return combine(std::sqrt(ap), predicted, std::sqrt(1 - ap), noise);
}

// Splits a noise-to-signal ratio into two weights whose squares add up to 1: 0.75 gives a scale of
// 1.25 and so 0.8 and 0.6. A ratio of 0 gives 1 and 0.
std::pair<float, float> KXCoreMLDPMSolverMultistepScheduler::sigmaToAlphaSigmaT(float sigma)
{
    const double s = sigma;
    const double scale = std::sqrt(s * s + 1);
    return {float(1 / scale), float(s / scale)};
}

// The timestep must lie within the schedule, since it is used as an index unchecked. An alpha of
// 0.64 gives 0.75.
float KXCoreMLDPMSolverMultistepScheduler::sigmaOf(int timestep) const
{
    const float a = mAlphasCumprod[size_t(timestep)];
    return std::sqrt((1 - a) / a);
}

int KXCoreMLDPMSolverMultistepScheduler::fromConfig(CFDictionaryRef config)
{
    KX_TRY(readAlphas(config, mAlphasCumprod));
    // One level per training step, without the closing 0 that setTimesteps appends. The size check
    // in step therefore returns the latents unchanged until setTimesteps has run.
    mSigmas.clear();
    for (size_t t = 0; t < mAlphasCumprod.size(); ++t)
        mSigmas.push_back(sigmaOf(int(t)));
    mTimesteps = spacedTimesteps(int(mAlphasCumprod.size()), int(mAlphasCumprod.size()), KXCoreMLTimestepSpacing(-1));
    return kKXNoError;
}

void KXCoreMLDPMSolverMultistepScheduler::setTimesteps(int steps, float strength, KXCoreMLTimestepSpacing spacing)
{
    mTimesteps = keptTimesteps(spacedTimesteps(int(mAlphasCumprod.size()), steps, spacing), steps, strength);
    mSigmas.clear();
    for (const int t : mTimesteps)
        mSigmas.push_back(sigmaOf(t));
    // The level after the last timestep is noise-free. It makes the list one longer than the
    // timesteps, so each step can read the level it goes to.
    mSigmas.push_back(0);
    // Empty tensors mark the missing history, and the reset index starts a new run from the first
    // timestep.
    mModelOutputs.assign(size_t(mSolverOrder), KXCoreMLTensor());
    mStepIndex = 0;
}

KXCoreMLTensor KXCoreMLDPMSolverMultistepScheduler::addNoise(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise,
                                                             int timestep)
{
    const auto at = std::find(mTimesteps.begin(), mTimesteps.end(), timestep);
    const float sigma = at != mTimesteps.end() ? mSigmas[size_t(at - mTimesteps.begin())] : 0.0f;
    const auto [alpha, s] = sigmaToAlphaSigmaT(sigma);
    return combine(alpha, latents, s, noise);
}

KXCoreMLTensor KXCoreMLDPMSolverMultistepScheduler::convertModelOutput(const KXCoreMLTensor& latents,
                                                                       const KXCoreMLTensor& noise) const
{
    const auto [alpha, sigma] = sigmaToAlphaSigmaT(mSigmas[size_t(mStepIndex)]);
    return combine(1 / alpha, latents, -sigma / alpha, noise);
}

KXCoreMLTensor KXCoreMLDPMSolverMultistepScheduler::step(const KXCoreMLTensor& latents, const KXCoreMLTensor& noise,
                                                         int)
{
    // Past the end of the list there is no next noise level to step to.
    if (mStepIndex < 0 || mStepIndex >= int(mTimesteps.size()) || mSigmas.size() < mTimesteps.size() + 1)
        return latents;
    const float sigma = mSigmas[size_t(mStepIndex)];
    const auto [alphaCur, sigmaCur] = sigmaToAlphaSigmaT(sigma);
    const KXCoreMLTensor model = convertModelOutput(latents, noise);
    // The oldest prediction moves to the back and is overwritten there, which leaves the previous
    // step's prediction at the front.
    std::rotate(mModelOutputs.begin(), mModelOutputs.begin() + 1, mModelOutputs.end());
    mModelOutputs.back() = model;

    const float sigmaNext = mSigmas[size_t(mStepIndex) + 1];
    const auto [alphaT, sigmaT] = sigmaToAlphaSigmaT(sigmaNext);
    const auto lambda = [](float a, float s) { return std::log(a) - std::log(s); };
    const bool firstOrder = mStepIndex < 1 || mStepIndex == int(mTimesteps.size()) - 1;
    KXCoreMLTensor next;
    if (sigmaNext == 0) {
        // At the end, sₜ = 0 and e^(-h) = 0: the data prediction itself.
        next = combine(1, model, 0, {});
    } else {
        // Lambda is the log of signal over noise, so h is positive when noise falls. Going from
        // level 0.75 to 5/12, e^(-h) is 0.556 and the factor about -0.41: the result is 0.641 of
        // the latents plus 0.41 of the prediction.
        const float h = lambda(alphaT, sigmaT) - lambda(alphaCur, sigmaCur);
        const float factor = float((double(std::exp(-h)) - 1) * double(alphaT));
        next = combine(sigmaT / sigmaCur, latents, -factor, model);
        if (!firstOrder && !mModelOutputs.front().empty()) {
            const auto [alphaPrev, sigmaPrev] = sigmaToAlphaSigmaT(mSigmas[size_t(mStepIndex) - 1]);
            const float h0 = lambda(alphaCur, sigmaCur) - lambda(alphaPrev, sigmaPrev);
            const float r0 = h0 / h;
            // The change between the last two predictions, scaled by the ratio of the step
            // lengths. With equal lengths r0 is 1, and the update acts as if the prediction were
            // 1.5 times the new one minus 0.5 times the previous one.
            const KXCoreMLTensor d1 = combine(1 / r0, model, -1 / r0, mModelOutputs.front());
            next = combine(1, next, -0.5f * factor, d1);
        }
    }
    // Raised last, because convertModelOutput and the level lookups above use the index of the
    // current step.
    ++mStepIndex;
    return next;
}
