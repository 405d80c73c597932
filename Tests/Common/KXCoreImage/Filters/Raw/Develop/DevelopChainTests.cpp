/*
 * Builds the develop chain over small decoded photos and checks both its pixels and the order of
 * its filters. A helper loads a stage with a photo's base pixels and maps; a test then changes
 * settings and calls outputImage again, since settings reach the filters only when the chain is
 * built. Other helpers walk a finished chain from its output towards its source, or average a
 * patch as linear light. A stage keeps its settings between builds, so tests that try several in
 * turn put the earlier one back to zero first.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWColorAdv.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGamma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLumNoise.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWNoise.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWSharpen.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Tests/Common/KXCoreImage/Filters/Raw/Develop/DevelopTestPhotos.h"
#include "Tests/Support/RenderTest.h"

namespace {

/// A develop stage over a photo's base pixels and maps, as the first stage hands them on.
KXSharedPtrCpp<KXCoreFilterRAWDecodeStage2> developStage(const KXDocRawDataPtr& photo)
{
    IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
    auto stage = KXMakeShared<KXCoreFilterRAWDecodeStage2>();
    stage->setRawDataRef(photo);
    stage->setInputImage(KXCoreImage::imageFromKXImage(data->linearRGBImage()).get());
    stage->setMapImage(makeMapImage(*data).get());
    stage->setEdgeMapImage(makeEdgeMapImage(*data).get());
    // This comes after setRawDataRef because the detail defaults depend on the photo: a RAW photo
    // gets some sharpening, an ordinary one gets none.
    stage->resetDetails();
    return stage;
}

/// The filters of a chain, from its output down.
std::vector<std::string> stagesOf(const KXSharedPtrCpp<KXCoreImage>& image)
{
    std::vector<std::string> names;
    // The walk follows input 0 only, so map images and other side inputs are not listed. It ends
    // at the source image, which has no root filter, and a null image gives an empty list.
    for (const KXCoreImage* current = image; current && current->rootFilter();) {
        names.push_back(current->rootFilter()->name());
        current = current->rootFilter()->inputImageAtIndex(0);
    }
    return names;
}

/// Samples of the developed picture, which is in the working space encoded for display, as linear light.
_KXVec3F linearAt(const KXImagePtr& image, _KXRect rect)
{
    // Each pixel is decoded before it is summed, because a mean of encoded values is not the
    // encoded mean: 0 and 1 average to 0.5 in linear light, but their encoded mean 0.5 decodes to
    // about 0.22.
    _KXVec3F sum {0, 0, 0};
    for (int y = rect.y; y < rect.bottom(); ++y) {
        for (int x = rect.x; x < rect.right(); ++x) {
            const _KXVec4F p = KXImageGetPixel(image, x, y);
            sum = {sum.x + std::pow(p.x, 2.2f), sum.y + std::pow(p.y, 2.2f), sum.z + std::pow(p.z, 2.2f)};
        }
    }
    // The rectangle must not be empty, or this divides by zero.
    const float count = float(rect.width * rect.height);
    return {sum.x / count, sum.y / count, sum.z / count};
}

// Tests keep the returned description beside the decoded photo, because patchRect must be asked of
// the same width and height that the photo was written with.
SyntheticDNG linearChart()
{
    SyntheticDNG dng;
    dng.pattern = "";
    dng.width = 96;
    dng.height = 64;
    return dng;
}

} // namespace

using DevelopChain = RenderTest;

// The photo goes from sRGB through the chain into the working space and back to sRGB. The original
// drawn here has to be the picture that decodeOrdinaryPhoto encodes at the same size, or the
// comparison means nothing.
TEST_F(DevelopChain, AnOrdinaryPhotoAtNeutralSettingsComesBackAsItWentIn)
{
    constexpr _KXRect kBounds {0, 0, 64, 48};
    const KXImagePtr original = makeTestPicture(kBounds, {.depth = 16, .planes = 3});
    const KXDocRawDataPtr photo = decodeOrdinaryPhoto(kBounds.width, kBounds.height);
    const auto stage = developStage(photo);
    const KXSharedPtrCpp<KXCoreImage> developed = stage->outputImage();
    ASSERT_TRUE(developed);
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr pixels = renderImage(developed, path);
        ASSERT_TRUE(pixels);
        // Sixteen bits keep the conversion from adding rounding errors that would count against
        // the chain.
        const KXImagePtr back = KXImageMake(kBounds, 16, KXImageGetNumPlanes(pixels));
        ASSERT_OK(KXColorProfileConvertProfile(working, srgb, pixels, back, kBounds));
        int differing = 0;
        for (int y = 0; y < kBounds.height; ++y) {
            for (int x = 0; x < kBounds.width; ++x) {
                const _KXVec4F a = KXImageGetPixel(back, x, y);
                const _KXVec4F b = KXImageGetPixel(original, x, y);
                // A pixel counts once, however many of its channels are off, when the worst of
                // them differs by more than 2/255, about 0.008.
                differing += std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)}) > 2.0f / 255;
            }
        }
        // Two pixels of the 64 * 48 = 3072 may miss the tolerance on each path.
        EXPECT_LE(differing, 2) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// Patches 18 to 23 are the chart's greys from lightest to darkest, so their order checks the tone
// curve and their channel ratios check the white balance.
TEST_F(DevelopChain, ARawChartDevelopsWithNeutralGreysOnBothPaths)
{
    const SyntheticDNG dng = linearChart();
    const KXDocRawDataPtr photo = decodeSyntheticDNG(dng);
    const auto stage = developStage(photo);
    const KXSharedPtrCpp<KXCoreImage> developed = stage->outputImage();
    ASSERT_TRUE(developed);
    const KXImagePtr cpu = renderImage(developed, kOnCPU);
    const KXImagePtr gpu = renderImage(developed, kOnGPU);
    ASSERT_TRUE(cpu && gpu);
    // Developed values end near 1, so starting at 2 lets the first patch pass the falling-order
    // check.
    float previous = 2;
    for (int patch = 18; patch < 24; ++patch) {
        const _KXVec3F gray = linearAt(cpu, dng.patchRect(patch));
        // Dividing by green cancels the brightness, so a light and a dark patch are held to the
        // same 3 % of colour cast.
        EXPECT_NEAR(gray.x / gray.y, 1, 0.03) << patch;
        EXPECT_NEAR(gray.z / gray.y, 1, 0.03) << patch;
        EXPECT_LT(gray.y, previous) << patch;
        previous = gray.y;
        const _KXVec3F onGPU = linearAt(gpu, dng.patchRect(patch));
        // The tolerance is relative with a small floor: a grey of 0.5 may differ by 0.012, one of
        // 0.03 by 0.0026. Without the floor, rounding in the darkest patches would fail the test.
        EXPECT_NEAR(onGPU.y, gray.y, 0.02f * gray.y + 0.002f) << patch;
    }
}

TEST_F(DevelopChain, OneStopMoreDoublesTheLinearMidtones)
{
    const SyntheticDNG dng = linearChart();
    const auto stage = developStage(decodeSyntheticDNG(dng));
    // A middle grey has room to double. A patch above 0.5 in linear light would be pushed past 1.
    constexpr int kMiddleGray = 21;
    const _KXVec3F before = linearAt(renderImage(stage->outputImage(), kOnCPU), dng.patchRect(kMiddleGray));
    stage->setExposure(1);
    const _KXVec3F after = linearAt(renderImage(stage->outputImage(), kOnCPU), dng.patchRect(kMiddleGray));
    // One stop is a factor of two, and the curve may bend it to between 1.9 and 2.1.
    EXPECT_NEAR(after.y / before.y, 2, 0.1);
}

/// The noise pass right below the sharpen stage of a chain.
const KXCoreFilterRAWNoise* lastNoisePass(const KXSharedPtrCpp<KXCoreImage>& chain)
{
    // Walking from the output, the first noise filter met is the last one that runs. The returned
    // pointer belongs to the chain, so the caller must hold the chain while using it.
    for (const KXCoreImage* current = chain; current && current->rootFilter();) {
        if (const auto* noise = dynamic_cast<const KXCoreFilterRAWNoise*>(current->rootFilter()))
            return noise;
        current = current->rootFilter()->inputImageAtIndex(0);
    }
    // A chain without noise passes, such as an ordinary photo's, gives null.
    return nullptr;
}

TEST_F(DevelopChain, TheChainHasTheStagesThatThePhotoNeeds)
{
    // A RAW photo is always sharpened and denoised, if only by zero amounts.
    const KXDocRawDataPtr raw = decodeSyntheticDNG(linearChart());
    const auto stage = developStage(raw);
    // With details off the sharpen and noise filters still stand in the chain, so their presence
    // says nothing about their amounts.
    stage->setEnableDetails(false);
    // The names run from the output down, so RAWColorAdv at the end of the list is the first to
    // process the pixels.
    const std::vector<std::string> rawChain {"RAWOutput", "RAWLut",   "RAWGamma", "RAWSharpen",
                                             "RAWNoise",  "RAWNoise", "RAWGamma", "RAWColorAdv"};
    KXSharedPtrCpp<KXCoreImage> chain = stage->outputImage();
    EXPECT_EQ(stagesOf(chain), rawChain);
    ASSERT_TRUE(lastNoisePass(chain));
    EXPECT_FALSE(lastNoisePass(chain)->lumNoise());
    // Without the luminance-noise stage, the noise passes smooth luminance too.
    stage->setDenoiseVersion(0);
    // The filter names are the same for both denoise versions here. Only the lumNoise flag of the
    // passes tells them apart.
    chain = stage->outputImage();
    EXPECT_EQ(stagesOf(chain), rawChain);
    EXPECT_TRUE(lastNoisePass(chain)->lumNoise());

    // After resetDetails an ordinary photo has no sharpening or denoising, and its chain leaves
    // those filters out.
    const auto ordinary = developStage(decodeOrdinaryPhoto());
    EXPECT_EQ(stagesOf(ordinary->outputImage()),
              (std::vector<std::string> {"RAWOutput", "RAWLut", "RAWGamma", "RAWGamma", "RAWGamma", "RAWColorAdv"}));
}

TEST_F(DevelopChain, WithoutAColourPictureThereIsNoPicture)
{
    // Without sensor data there is no proxy builder to ask about defringing, and the colour stage gives nothing: the
    // stages above it must not draw a picture from the chroma image alone.
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 16});
    KXCoreFilterRAWDecodeStage2 stage;
    stage.setInputImage(KXCoreImage::imageFromKXImage(picture).get());
    EXPECT_FALSE(stage.outputImage());
    // The pointer is checked first because EXPECT_STREQ would only report a null as a text
    // mismatch.
    ASSERT_TRUE(stage.missingData());
    EXPECT_STREQ(stage.missingData(), "sensor data");
}

TEST_F(DevelopChain, EachBuildMakesNewGammaStagesAndFindsTheWorkingImage)
{
    const auto stage = developStage(decodeSyntheticDNG(linearChart()));
    const KXSharedPtrCpp<KXCoreImage> first = stage->outputImage();
    const KXCoreFilterRAWGamma* firstGamma = stage->forwardGammaFilter();
    // The first chain is still held while the second is built, so a new gamma stage cannot turn up
    // at the address of a freed one and look like the old one.
    const KXSharedPtrCpp<KXCoreImage> second = stage->outputImage();
    EXPECT_NE(stage->forwardGammaFilter(), firstGamma);

    // The working image enters the reverse gamma; the tail fed with it again renders like the chain.
    KXCoreImage* working = KXCoreFilterRAWDecodeStage2::getAdjustmentImage(second);
    ASSERT_TRUE(working);
    // In the RAW chain the filter right below the reverse gamma is the sharpen stage, so the
    // working image is that stage's output.
    EXPECT_EQ(working->rootFilter()->name(), "RAWSharpen");
    const KXSharedPtrCpp<KXCoreImage> again
        = KXCoreFilterRAWDecodeStage2::createImageFromAdjustmentImage(second, working);
    const KXImagePtr expected = renderImage(second, kOnCPU);
    const KXImagePtr spliced = renderImage(again, kOnCPU);
    EXPECT_TRUE(picturesMatch(spliced, expected));
    // The colour stage's own output has no reverse gamma above it, so there is no working image to
    // find.
    const KXSharedPtrCpp<KXCoreImage> colorOnly = stage->colorAdvFilter()->outputImage();
    EXPECT_FALSE(KXCoreFilterRAWDecodeStage2::getAdjustmentImage(colorOnly));
}

TEST_F(DevelopChain, KelvinWhiteBalanceOverridesTheRelativeSliders)
{
    const auto stage = developStage(decodeSyntheticDNG(linearChart()));
    stage->setUseKelvin(true);
    stage->setTempKelvin(4000);
    stage->setTintKelvin(0);
    stage->setTemp(3);
    // The returned image is not needed. The build is what hands the settings to the colour stage.
    stage->outputImage();
    const KXCoreFilterRAWColorAdv* color = stage->colorAdvFilter();
    // The relative temperature of 3 is held back, and the 4000 K arrive as a picked colour
    // instead, so the two do not add up.
    EXPECT_EQ(color->temp(), 0);
    EXPECT_TRUE(color->wbPick());
    const _KXVec3F pick = color->wbPickColor();
    // The pick is scaled so that its smallest channel is 1, as in (1.8, 1, 1.4); no channel is
    // multiplied by less than 1.
    EXPECT_FLOAT_EQ(std::min({pick.x, pick.y, pick.z}), 1);

    // Without lens correction the colour stage gets no distortion or vignetting.
    stage->setEnableLensCorrect(false);
    stage->setVignette(0.5f);
    stage->outputImage();
    EXPECT_EQ(stage->colorAdvFilter()->vignette(), 0);
}

TEST_F(DevelopChain, LensCorrectionAddsTheDistortionStageLast)
{
    const auto stage = developStage(decodeSyntheticDNG(linearChart()));
    stage->setDistortion(0.5f);
    // The list starts at the output, so its front is the filter that runs last.
    EXPECT_EQ(stagesOf(stage->outputImage()).front(), "RAWDistortion");
    stage->setEnableLensCorrect(false);
    EXPECT_EQ(stagesOf(stage->outputImage()).front(), "RAWOutput");

    // Without lens correction another image is bent by nothing.
    const KXSharedPtrCpp<KXCoreImage> picture = makeTestImage({0, 0, 32, 24});
    KXSharedPtrCpp<KXCoreImage> bent;
    EXPECT_OK(stage->createTransformedImage(1, picture, bent));
    // The very same image object comes back, not an equal copy behind a filter that does nothing.
    EXPECT_EQ(bent.get(), picture.get());
    stage->setEnableLensCorrect(true);
    EXPECT_OK(stage->createTransformedImage(1, picture, bent));
    ASSERT_TRUE(bent);
    EXPECT_EQ(bent->rootFilter()->name(), "RAWDistortion");
}

// A strictly rising table has one input for each output. A flat run would merge different tones,
// and no reverse table could part them again.
TEST_F(DevelopChain, TheForwardTableRisesFromZeroToOneAtEverySetting)
{
    const auto stage = developStage(decodeSyntheticDNG(linearChart()));
    for (const CFStringRef key : {kKXDevelopContrast, kKXDevelopBrightness, kKXDevelopExposure, kKXDevelopWhites}) {
        for (const float value : {-1.0f, 1.0f}) {
            stage->setParamFloat(key, value);
            stage->outputImage();
            const CFDataRef data = stage->colorAdvFilter()->scaleLutData();
            ASSERT_TRUE(data);
            const auto* table = reinterpret_cast<const float*>(data->bytes());
            // The data's length is in bytes: 1024 bytes would be 256 entries.
            const int length = int(data->length() / sizeof(float));
            EXPECT_EQ(table[0], 0);
            EXPECT_FLOAT_EQ(table[length - 1], 1);
            for (int i = 1; i < length; ++i)
                ASSERT_GT(table[i], table[i - 1]) << key->toQString().toStdString() << " " << value << " at " << i;
            // Each setting is tried alone, so it goes back to zero before the next value or key.
            stage->setParamFloat(key, 0);
        }
    }
}

TEST_F(DevelopChain, ContrastAndBrightnessShapeTheToneCurve)
{
    const SyntheticDNG dng = linearChart();
    const auto stage = developStage(decodeSyntheticDNG(dng));
    // Every call builds and renders the chain again with the stage's present settings, and returns
    // a light and a dark grey patch.
    const auto greys = [&] {
        const KXImagePtr pixels = renderImage(stage->outputImage(), kOnCPU);
        return std::pair(linearAt(pixels, dng.patchRect(19)).y, linearAt(pixels, dng.patchRect(23)).y);
    };
    const auto [light, dark] = greys();
    stage->setContrast(0.6f);
    const auto [contrastLight, contrastDark] = greys();
    // Contrast pushes the two patches apart, while brightness below lifts both. The 3 % margins
    // keep rounding from passing as an effect.
    EXPECT_GT(contrastLight, light * 1.03f);
    EXPECT_LT(contrastDark, dark * 0.97f);
    stage->setContrast(0);
    stage->setBrightness(0.6f);
    const auto [brightLight, brightDark] = greys();
    EXPECT_GT(brightLight, light * 1.03f);
    EXPECT_GT(brightDark, dark * 1.03f);
}

TEST_F(DevelopChain, ACustomCameraProfileIsMatchedByItsICCName)
{
    __KXProduct* product = KXProductGetProduct(kKXProductPriskLayers);
    CFURLPtr folder;
    ASSERT_OK(KXProductGetSupportFileUrlCopy(product, true, kKXProductSupportCommon, nullptr, kKXProductCameraProfiles,
                                             true, folder.out()));
    const KXColorProfilePtr wide = KXColorProfileCreateStandard(kKXColorProfileAdobeRGB);
    const std::span<const uint8_t> icc = KXColorProfileGetICCData(wide);
    writeFile(folder->path() + "/wide.icc",
              QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size())));
    ASSERT_OK(KXCoreFilterRAWDecodeStage2::initialize(product));
    // The file is loaded by its file name, but what comes back is the name inside the ICC data,
    // and that is the name setCameraProfile has to be given.
    const CFStringPtr name = KXCoreFilterRAWDecodeStage2::loadCustomCameraProfiles(CFSTR("wide.icc"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->toQString(), KXColorProfileGetICCName(wide)->toQString());

    const auto stage = developStage(decodeSyntheticDNG(linearChart()));
    EXPECT_TRUE(stage->customCameraProfiles().contains(name->toQString()));
    stage->setCameraProfile(name);
    const KXSharedPtrCpp<KXCoreImage> profiled = stage->outputImage();
    // A matched profile puts its colour correction at the output end of the chain.
    EXPECT_EQ(stagesOf(profiled).front(), "ColorCorrection");
    EXPECT_TRUE(renderImage(profiled, kOnGPU));
    // The file's name is not the profile's.
    stage->setCameraProfile(CFSTR("wide.icc"));
    EXPECT_EQ(stagesOf(stage->outputImage()).front(), "RAWOutput");
    // The list of custom profiles is static, shared by all stages in the process. The file is
    // removed before the list is loaded again, so that later tests do not find this profile.
    QFile::remove(folder->path() + "/wide.icc");
    KXCoreFilterRAWDecodeStage2::loadCustomCameraProfiles(nullptr);
}
