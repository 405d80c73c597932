#include "Common/KXCoreML/Features/KXCoreMLAutoDevelop.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

/// A picture of one colour, in 16 bits.
KXImagePtr uniformImage(int width, int height, float red, float green, float blue)
{
    KXImagePtr image = KXImageMake({0, 0, width, height}, 16, 3);
    for (int y = 0; y < height; ++y) {
        uint16_t* row = image->row<uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = uint16_t(std::lround(red * 65535));
            row[3 * x + 1] = uint16_t(std::lround(green * 65535));
            row[3 * x + 2] = uint16_t(std::lround(blue * 65535));
        }
    }
    return image;
}

} // namespace

TEST(AutoDevelopModel, DecodesTheSettingsThatTheManifestDeclares)
{
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    QTemporaryDir folder;
    registerAutoDevelopArchive(folder.path(), "AutoDevelop.test.7");

    // A red whose normalised mean is 2: the model answers 0.2 for the exposure, which decodes to 1.
    const auto provider = KXMakeShared<KXCoreMLAutoDevelop>();
    EXPECT_FLOAT_EQ(provider->exposure(), 0);
    provider->setInputValue(CFSTR("haze"), 0.3f);
    const KXImagePtr image = uniformImage(20, 12, 0.485f + 2 * 0.229f, 0.456f, 0.406f);
    provider->setInputImage(image.get());
    KXCoreMLInferenceJob job;
    job.setModelID(CFSTR("AutoDevelop.test.7"));
    job.setProvider(provider.get());
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));

    EXPECT_NEAR(provider->exposure(), 1.0f, 2e-3);
    EXPECT_FLOAT_EQ(provider->contrast(), 0); // -1 decodes to -1, held at the least value handed out.
    EXPECT_NEAR(provider->temperatureRelative(), 1.0f, 1e-5);
    EXPECT_NEAR(provider->tintRelative(), -0.5f, 1e-5);
    // A setting that the model doesn't predict answers the caller's value.
    EXPECT_FALSE(provider->hasOutputValue(CFSTR("haze")));
    EXPECT_FLOAT_EQ(provider->haze(), 0.3f);
    EXPECT_EQ(provider->valueInfos().size(), 6u);
    EXPECT_EQ(provider->valueInfos().at(KXString("white_balance_delta_y")).index, 5);

    // Zero chromaticity shifts bring the white balance back to 6500 K without tint: the middle of the scale.
    float temperature = 9;
    float tint = 9;
    ASSERT_TRUE(provider->temperatureAndTintRelative(temperature, tint));
    EXPECT_NEAR(temperature, 0, 0.01);
    EXPECT_NEAR(tint, 0, 0.01);
    // Shifts move the input white balance; without one, there is no absolute answer.
    EXPECT_FALSE(provider->temperatureAndTint(temperature, tint));
    provider->setInputTemperature(5000);
    provider->setInputTint(10);
    ASSERT_TRUE(provider->temperatureAndTint(temperature, tint));
    EXPECT_NEAR(temperature, 5000, 5);
    EXPECT_NEAR(tint, 10, 0.5);
}

TEST(AutoDevelopModel, RefusesWhatItCannotTake)
{
    // The photo is brought to the model's input size: without one there is nothing to read its layout from.
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    QTemporaryDir folder;
    registerAutoDevelopArchive(folder.path(), "AutoDevelop.test.8");
    const auto provider = KXMakeShared<KXCoreMLAutoDevelop>();
    KXCoreMLInferenceJob job;
    job.setModelID(CFSTR("AutoDevelop.test.8"));
    job.setProvider(provider.get());
    EXPECT_EQ(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job), kKXErrNoObject);
    EXPECT_FALSE(provider->hasOutputValue(CFSTR("exposure")));
}
