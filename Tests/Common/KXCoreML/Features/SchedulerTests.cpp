#include "Common/KXCoreML/Features/KXCoreMLScheduler.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>

namespace {

/// A linear beta schedule of 1000 training steps, as latent-diffusion models are trained with.
std::vector<float> trainingAlphas()
{
    std::vector<float> alphas;
    double product = 1;
    for (int t = 0; t < 1000; ++t) {
        const double beta = std::pow(std::sqrt(0.00085) + (std::sqrt(0.012) - std::sqrt(0.00085)) * t / 999.0, 2);
        product *= 1 - beta;
        alphas.push_back(float(product));
    }
    return alphas;
}

CFMutableDictionaryPtr config(const std::vector<float>& alphas)
{
    const CFMutableArrayPtr list = CFArray::make();
    for (const float alpha : alphas)
        list->append(CFNumber::makeReal(alpha));
    return CFDictionary::make(
        {{CFSTR("alphas_cumprod"), list}, {CFSTR("final_alpha_cumprod"), CFNumber::makeReal(1.0)}});
}

KXCoreMLTensor filled(float value)
{
    KXCoreMLTensor tensor({1, 4, 2, 2}, kKXCoreMLTensorFloat32);
    std::fill_n(tensor.data<float>(), 16, value);
    return tensor;
}

} // namespace

TEST(Schedulers, SpaceAndShortenTheTimesteps)
{
    struct Case {
        int steps;
        float strength;
        KXCoreMLTimestepSpacing spacing;
        std::vector<int> timesteps;
    };
    const Case cases[] {
        {8, 1, kKXCoreMLTimestepSpacingLeading, {876, 751, 626, 501, 376, 251, 126, 1}},
        {8, 1, kKXCoreMLTimestepSpacingTrailing, {999, 874, 749, 624, 499, 374, 249, 124}},
        {8, 0.3f, kKXCoreMLTimestepSpacingTrailing, {249, 124}},
        {8, 0.05f, kKXCoreMLTimestepSpacingTrailing, {124}},
        {8, 2, kKXCoreMLTimestepSpacingTrailing, {999, 874, 749, 624, 499, 374, 249, 124}},
        {8, 1, KXCoreMLTimestepSpacing(2), {7, 6, 5, 4, 3, 2, 1, 0}},
        // No steps counts as one, and every timestep stays within the schedule.
        {0, 1, kKXCoreMLTimestepSpacingTrailing, {999}},
        {999, 1, kKXCoreMLTimestepSpacingLeading, {}},
    };
    for (const Case& c : cases) {
        KXCoreMLDDIMScheduler ddim;
        ASSERT_OK(ddim.fromConfig(config(trainingAlphas()).get()));
        ddim.setTimesteps(c.steps, c.strength, c.spacing);
        if (!c.timesteps.empty())
            EXPECT_EQ(ddim.timesteps(), c.timesteps) << c.steps << " " << c.strength << " " << int(c.spacing);
        for (const int t : ddim.timesteps())
            ASSERT_TRUE(t >= 0 && t < 1000) << t;
    }
    KXCoreMLDDIMScheduler broken;
    EXPECT_EQ(broken.fromConfig(CFDictionary::make({{CFSTR("alphas_cumprod"), CFArray::make({CFSTR("x")})}}).get()),
              kKXErrBadParam);
    EXPECT_EQ(broken.fromConfig(CFDictionary::make({{CFSTR("alphas_cumprod"), CFArray::make()}}).get()), kKXErrBadParam)
        << "DDIM needs its final alpha";
}

TEST(Schedulers, DDIMStepsToTheNextEntryOfTheList)
{
    const std::vector<float> alphas = trainingAlphas();
    KXCoreMLDDIMScheduler ddim;
    ASSERT_OK(ddim.fromConfig(config(alphas).get()));
    ddim.setTimesteps(8, 0.3f, kKXCoreMLTimestepSpacingTrailing);
    ASSERT_EQ(ddim.timesteps(), (std::vector<int> {249, 124}));
    // Latents that are exactly x0 noised with ε: each step gives x0 noised to the next timestep.
    const float x0 = 0.8f;
    const float eps = -0.3f;
    KXCoreMLTensor latents = ddim.addNoise(filled(x0), filled(eps), 249);
    latents = ddim.step(latents, filled(eps), 249);
    const float expected = std::sqrt(alphas[124]) * x0 + std::sqrt(1 - alphas[124]) * eps;
    EXPECT_NEAR(latents.data<float>()[0], expected, 1e-5f);
    latents = ddim.step(latents, filled(eps), 124);
    EXPECT_NEAR(latents.data<float>()[5], x0, 1e-4f) << "the final alpha is 1";
}

// At full strength a step goes back by the training steps over the step count, which for 7 steps of 1000 is not quite
// the next entry, and the last step ends on the first training step.
TEST(Schedulers, DDIMAtFullStrengthStepsByTheStride)
{
    const std::vector<float> alphas = trainingAlphas();
    KXCoreMLDDIMScheduler ddim;
    ASSERT_OK(ddim.fromConfig(config(alphas).get()));
    ddim.setTimesteps(7, 1, kKXCoreMLTimestepSpacingTrailing);
    ASSERT_EQ(ddim.timesteps(), (std::vector<int> {999, 856, 713, 570, 428, 285, 142}));
    const float x0 = 0.8f;
    const float eps = -0.3f;
    for (const auto& [t, previous] : {std::pair {999, 857}, {856, 714}, {142, 0}}) {
        const KXCoreMLTensor latents = ddim.step(ddim.addNoise(filled(x0), filled(eps), t), filled(eps), t);
        const float expected = std::sqrt(alphas[size_t(previous)]) * x0 + std::sqrt(1 - alphas[size_t(previous)]) * eps;
        EXPECT_NEAR(latents.data<float>()[0], expected, 1e-5f) << t;
    }
    // Eight steps divide the training steps: the stride lands on each next entry, and past the last on the final alpha.
    ddim.setTimesteps(8, 1, kKXCoreMLTimestepSpacingTrailing);
    const KXCoreMLTensor last = ddim.step(ddim.addNoise(filled(x0), filled(eps), 124), filled(eps), 124);
    EXPECT_NEAR(last.data<float>()[0], x0, 1e-4f) << "the final alpha is 1";
}

TEST(Schedulers, TheMultistepSolverEndsOnItsDataPrediction)
{
    const std::vector<float> alphas = trainingAlphas();
    KXCoreMLDPMSolverMultistepScheduler solver;
    ASSERT_OK(solver.fromConfig(config(alphas).get()));
    solver.setTimesteps(8, 1, kKXCoreMLTimestepSpacingTrailing);
    ASSERT_EQ(solver.sigmas().size(), 9u);
    EXPECT_EQ(solver.sigmas().back(), 0.0f);
    // A model that always predicts the noise that was added: the data prediction stays x0 and so does the result.
    const float x0 = 0.5f;
    const float eps = 0.25f;
    KXCoreMLTensor latents = solver.addNoise(filled(x0), filled(eps), solver.timesteps().front());
    for (size_t i = 0; i < solver.timesteps().size(); ++i) {
        const int t = solver.timesteps()[i];
        const auto [alpha, sigma] = KXCoreMLDPMSolverMultistepScheduler::sigmaToAlphaSigmaT(solver.sigmas()[i]);
        // The noise that the latents hold at this level, as the model would see it.
        const float noise = (latents.data<float>()[0] - alpha * x0) / sigma;
        latents = solver.step(latents, filled(noise), t);
    }
    EXPECT_NEAR(latents.data<float>()[0], x0, 1e-4f);
    EXPECT_EQ(solver.stepIndex(), 8);
    // A step past the list changes nothing; a timestep that isn't listed adds no noise.
    const KXCoreMLTensor after = solver.step(latents, filled(1), 0);
    EXPECT_EQ(after.data<float>()[0], latents.data<float>()[0]);
    EXPECT_EQ(solver.addNoise(filled(x0), filled(eps), 500).data<float>()[0], x0);
}
