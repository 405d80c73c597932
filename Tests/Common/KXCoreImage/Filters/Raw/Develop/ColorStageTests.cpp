#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWColorAdv.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Tests/Common/KXCoreImage/Filters/Raw/Develop/DevelopTestPhotos.h"
#include "Tests/Support/RenderTest.h"

#include <functional>
#include <future>
#include <numbers>

namespace {

/// A chart photographed by a camera that needs no demosaic, so that the stage sees the sensor's colours as they are.
SyntheticDNG linearChart()
{
    SyntheticDNG dng;
    dng.pattern = "";
    dng.width = 96;
    dng.height = 64;
    return dng;
}

/// Linear sRGB to linear ProPhoto RGB, the working space, adapted from D65 to D50 by Bradford.
_KXVec3F toProPhoto(_KXVec3F c)
{
    return {0.5293f * c.x + 0.3301f * c.y + 0.1407f * c.z, 0.0984f * c.x + 0.8734f * c.y + 0.0282f * c.z,
            0.0169f * c.x + 0.1177f * c.y + 0.8654f * c.z};
}

class ColorStage : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        mPhoto = decodeSyntheticDNG(mDNG);
        ASSERT_TRUE(mPhoto);
        mData = KXDocRawDataGetRawlixData(mPhoto);
        ASSERT_TRUE(mData && mData->linearRGBImage());
        mStage = KXMakeShared<KXCoreFilterRAWColorAdv>();
        mStage->setRawDataRef(mPhoto);
        mStage->setInputImage(KXCoreImage::imageFromKXImage(mData->linearRGBImage()).get());
        mStage->setMapImage(makeMapImage(*mData).get());
        mStage->setEdgeMapImage(makeEdgeMapImage(*mData).get());
    }

    /// Linear working-space RGB, and the luminance in alpha: the CPU path's fixed point read back.
    KXImagePtr render(KXCorePixelJob::RenderMode mode = kOnCPU) { return renderImage(mStage->outputImage(), mode); }

    static _KXVec4F valueAt(const KXImagePtr& image, int x, int y, bool fixedPoint = true)
    {
        const _KXVec4F pixel = KXImageGetPixel(image, x, y);
        const float scale = fixedPoint ? 32 : 1;
        return {pixel.x * scale, pixel.y * scale, pixel.z * scale, pixel.w * scale};
    }

    /// The mean of a patch's middle.
    _KXVec3F patch(const KXImagePtr& image, int index, bool fixedPoint = true) const
    {
        const _KXRect rect = mDNG.patchRect(index);
        _KXVec3F sum {0, 0, 0};
        for (int y = rect.y; y < rect.bottom(); ++y) {
            for (int x = rect.x; x < rect.right(); ++x) {
                const _KXVec4F value = valueAt(image, x, y, fixedPoint);
                sum = {sum.x + value.x, sum.y + value.y, sum.z + value.z};
            }
        }
        const float count = float(rect.width * rect.height);
        return {sum.x / count, sum.y / count, sum.z / count};
    }

    const SyntheticDNG mDNG = linearChart();
    KXDocRawDataPtr mPhoto;
    IKXRawlixData* mData = nullptr;
    KXSharedPtrCpp<KXCoreFilterRAWColorAdv> mStage;
};

constexpr int kMiddleGray = 21; // 122 of 255 in sRGB.
constexpr int kWhitePatch = 18;
constexpr int kDarkGray = 23;
constexpr int kRedPatch = 14;

float luminanceOf(_KXVec3F c)
{
    return 0.2880402f * c.x + 0.7118741f * c.y + 0.0000857f * c.z;
}

} // namespace

/// The angle of a colour around the grey axis, in degrees.
float hueOf(_KXVec3F c)
{
    return std::atan2(std::sqrt(3.0f) * (c.y - c.z), 2 * c.x - c.y - c.z) * 180 / std::numbers::pi_v<float>;
}

TEST_F(ColorStage, GreysStayNeutralAndColoursKeepTheirHues)
{
    // The first process version renders the camera's colorimetry as it is; the second then makes dull colours more
    // vivid, along their own hues.
    for (const int version : {1, 2}) {
        mData->rawProxy()->setProcessVersion(version);
        const KXImagePtr pixels = render();
        ASSERT_TRUE(pixels);
        const _KXVec3F gray = patch(pixels, kMiddleGray);
        const float scale = luminanceOf(gray) / luminanceOf(toProPhoto(SyntheticDNG::patchColor(kMiddleGray)));
        for (int index = 0; index < SyntheticDNG::kChartColumns * SyntheticDNG::kChartRows; ++index) {
            if (index == kWhitePatch) // Clipped.
                continue;
            const _KXVec3F developed = patch(pixels, index);
            const _KXVec3F expected = toProPhoto(SyntheticDNG::patchColor(index));
            const float tolerance = 0.02f * luminanceOf(expected) * scale + 1e-3f;
            if (version == 1 || index > kWhitePatch) {
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(developed[c], expected[c] * scale, tolerance) << "patch " << index << " c " << c;
            } else {
                EXPECT_NEAR(hueOf(developed), hueOf(expected), 3) << "patch " << index;
            }
        }
    }
}

TEST_F(ColorStage, OneStopMoreDoublesTheMidtones)
{
    const _KXVec3F before = patch(render(), kMiddleGray);
    mStage->setExposure(1);
    const _KXVec3F after = patch(render(), kMiddleGray);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(after[c] / before[c], 2, 0.02) << c;
}

TEST_F(ColorStage, EachSliderMovesThePictureTheRightWay)
{
    struct Case {
        CFStringRef key;
        float value;
        int patch;
        /// What should grow: the luminance, or a measure of colour.
        enum { kBrighter, kDarker, kWarmer, kCooler, kGreener, kMoreMagenta, kMoreColorful, kLessColorful } change;
    };
    const Case cases[] {
        {kKXDevelopShadows, 0.6f, kDarkGray, Case::kBrighter},
        {kKXDevelopShadows, -0.6f, kDarkGray, Case::kDarker},
        {kKXDevelopHilites, -0.6f, 19, Case::kDarker},
        {kKXDevelopHilites, 0.6f, 19, Case::kBrighter},
        {kKXDevelopMidtones, 0.6f, kMiddleGray, Case::kBrighter},
        {kKXDevelopMidtones, -0.6f, kMiddleGray, Case::kDarker},
        {kKXDevelopBlacks, -0.6f, kDarkGray, Case::kDarker},
        {kKXDevelopBlacks, 0.6f, kDarkGray, Case::kBrighter},
        {kKXDevelopWhites, 0.6f, 19, Case::kBrighter},
        {kKXDevelopWhites, -0.6f, 19, Case::kDarker},
        {kKXDevelopDehaze, 0.6f, kDarkGray, Case::kDarker},
        {kKXDevelopDehaze, -0.6f, kDarkGray, Case::kBrighter},
        {kKXDevelopExposure, -1, kMiddleGray, Case::kDarker},
        {kKXDevelopTemp, 2, kMiddleGray, Case::kWarmer},
        {kKXDevelopTemp, -2, kMiddleGray, Case::kCooler},
        {kKXDevelopTint, 2, kMiddleGray, Case::kMoreMagenta},
        {kKXDevelopTint, -2, kMiddleGray, Case::kGreener},
        {kKXDevelopSaturation, 0.6f, kRedPatch, Case::kMoreColorful},
        {kKXDevelopSaturation, -0.6f, kRedPatch, Case::kLessColorful},
    };
    const auto chroma = [](_KXVec3F c) { return (std::max({c.x, c.y, c.z}) - std::min({c.x, c.y, c.z})) / c.y; };
    for (const Case& row : cases) {
        mStage->setParamFloat(row.key, 0);
        const _KXVec3F before = patch(render(), row.patch);
        mStage->setParamFloat(row.key, row.value);
        const _KXVec3F after = patch(render(), row.patch);
        mStage->setParamFloat(row.key, 0);
        const std::string name = row.key->toQString().toStdString() + " " + std::to_string(row.value);
        switch (row.change) {
        case Case::kBrighter: EXPECT_GT(luminanceOf(after), luminanceOf(before) * 1.02f) << name; break;
        case Case::kDarker: EXPECT_LT(luminanceOf(after), luminanceOf(before) * 0.98f) << name; break;
        case Case::kWarmer: EXPECT_GT(after.x / after.z, before.x / before.z * 1.05f) << name; break;
        case Case::kCooler: EXPECT_LT(after.x / after.z, before.x / before.z * 0.95f) << name; break;
        case Case::kMoreMagenta:
            EXPECT_LT(after.y / (after.x + after.z), before.y / (before.x + before.z) * 0.97f) << name;
            break;
        case Case::kGreener:
            EXPECT_GT(after.y / (after.x + after.z), before.y / (before.x + before.z) * 1.03f) << name;
            break;
        case Case::kMoreColorful: EXPECT_GT(chroma(after), chroma(before) * 1.05f) << name; break;
        case Case::kLessColorful: EXPECT_LT(chroma(after), chroma(before) * 0.95f) << name; break;
        }
    }
}

// A look profile maps the colours of the working gamma (2.2), as the RAW library's colour stage applies it, and the
// stage still gives linear RGB: a look that swaps red and blue swaps them, and one that mixes them mixes the encoded
// values. Both paths agree.
TEST_F(ColorStage, ALookMapsTheColoursOfTheWorkingGammaAndGivesLinearRGB)
{
    const auto encoded = [](float v) { return std::pow(v, 1 / 2.2f); };
    const auto decoded = [](float v) { return std::pow(v, 2.2f); };
    struct Case {
        const char* name;
        std::function<_KXVec3F(_KXVec3F)> look;
    };
    const Case cases[] {
        {"swap",
         [](_KXVec3F c) {
             return _KXVec3F {c.z, c.y, c.x};
         }},
        {"mix",
         [](_KXVec3F c) {
             return _KXVec3F {(c.x + c.z) / 2, c.y, (c.x + c.z) / 2};
         }},
    };
    const KXImagePtr plain = render(kOnCPU);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QByteArray cube = "LUT_3D_SIZE 2\n";
        for (int i = 0; i < 8; ++i) {
            const _KXVec3F out = row.look({float(i & 1), float((i >> 1) & 1), float(i >> 2)});
            cube
                += QByteArray::number(out.x) + " " + QByteArray::number(out.y) + " " + QByteArray::number(out.z) + "\n";
        }
        ASSERT_TRUE(mData->rawProxy()->setLookProfile(&cube, "CUBE"));
        const KXImagePtr cpu = render(kOnCPU);
        const KXImagePtr gpu = render(kOnGPU);
        ASSERT_TRUE(cpu && gpu);
        for (const int index : {kRedPatch, kMiddleGray, kDarkGray, 2, 9}) {
            const _KXVec3F before = patch(plain, index);
            const _KXVec3F mapped = row.look({encoded(before.x), encoded(before.y), encoded(before.z)});
            const _KXVec3F expected {decoded(mapped.x), decoded(mapped.y), decoded(mapped.z)};
            const _KXVec3F onCPU = patch(cpu, index);
            const _KXVec3F onGPU = patch(gpu, index, false);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(onCPU[c], expected[c], 0.02f * expected[c] + 2e-3f) << "patch " << index << " c " << c;
                EXPECT_NEAR(onGPU[c], expected[c], 0.02f * expected[c] + 2e-3f) << "patch " << index << " c " << c;
            }
        }
    }
}

TEST_F(ColorStage, VignetteBrightensTheCorners)
{
    const KXImagePtr before = render();
    mStage->setVignette(1);
    const KXImagePtr after = render();
    EXPECT_GT(valueAt(after, 1, 1).y, valueAt(before, 1, 1).y * 1.1f);
    EXPECT_NEAR(valueAt(after, 48, 32).y, valueAt(before, 48, 32).y, 0.01f * valueAt(before, 48, 32).y);
}

TEST_F(ColorStage, TheGPUAgreesWithTheCPU)
{
    // The second row pulls the shadows and highlights, and the local contrast, hard enough that the map's
    // neighbourhood, as each path reads it, shows in the picture.
    const struct {
        float shadows, hilites, temp, structure;
    } cases[] = {
        {0.4f, -0.3f, 0.5f, 0},
        {1, -1, 0.5f, 1},
    };
    for (const auto& row : cases) {
        mStage->setShadows(row.shadows);
        mStage->setHilites(row.hilites);
        mStage->setTemp(row.temp);
        mStage->setStructure(row.structure);
        const KXImagePtr cpu = render(kOnCPU);
        const KXImagePtr gpu = render(kOnGPU);
        ASSERT_TRUE(cpu && gpu);
        float worst = 0;
        for (int y = 0; y < mDNG.height; ++y) {
            for (int x = 0; x < mDNG.width; ++x) {
                const _KXVec4F a = valueAt(cpu, x, y);
                const _KXVec4F b = valueAt(gpu, x, y, false);
                for (int c = 0; c < 4; ++c)
                    worst = std::max(worst, std::abs(std::min(a[c], 1.0f) - std::min(b[c], 1.0f)));
            }
        }
        EXPECT_LT(worst, 0.01f) << row.shadows;
    }
}

// With highlight recovery, light clipped in one channel only, red or blue, is rebuilt from the recovery map; the CPU
// path rebuilds it as the kernel does.
TEST_F(ColorStage, HighlightRecoveryRebuildsOneClippedChannelAlikeOnBothPaths)
{
    SyntheticDNG dng = linearChart();
    // Sky over ground: plain sky on the left, then sky so blue that the camera clips only its blue, then a sunset in
    // which it clips only red.
    dng.scene = [](int x, int y) -> _KXVec3F {
        if (y >= 32)
            return {0.2f, 0.25f, 0.3f};
        if (x < 32)
            return {0.4f, 0.6f, 0.9f};
        return x < 64 ? _KXVec3F {0.05f, 0.3f, 2.6f} : _KXVec3F {4.0f, 0.3f, 0.05f};
    };
    const KXDocRawDataPtr photo = decodeSyntheticDNG(dng);
    IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
    ASSERT_TRUE(data && data->rawProxy() && data->rawProxy()->hrMap());
    KXImagePtr recovery;
    ASSERT_OK(KXCoreFilterRAWDecodeStage1::createHRMapImage(data->rawProxy()->hrMap(), recovery.out()));
    mStage->setRawDataRef(photo);
    mStage->setInputImage(KXCoreImage::imageFromKXImage(data->linearRGBImage()).get());
    mStage->setMapImage(makeMapImage(*data).get());
    mStage->setEdgeMapImage(makeEdgeMapImage(*data).get());
    mStage->setInputImageAtIndex(8, KXCoreImage::imageFromKXImage(recovery).get());
    mStage->setHighlightRecoveryV2(true);

    const KXImagePtr cpu = render(kOnCPU);
    const KXImagePtr gpu = render(kOnGPU);
    ASSERT_TRUE(cpu && gpu);
    ASSERT_EQ(KXImageGetPixel(data->linearRGBImage(), 48, 16).z, 1.0f);
    ASSERT_EQ(KXImageGetPixel(data->linearRGBImage(), 80, 16).x, 1.0f);
    for (const int x : {48, 80}) {
        const _KXVec4F a = valueAt(cpu, x, 16);
        const _KXVec4F b = valueAt(gpu, x, 16, false);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(std::min(a[c], 1.0f), std::min(b[c], 1.0f), 0.01f) << x << " " << c;
    }
}

// A develop render waits on the engine thread while its caller holds the RAW data's mutex (a stack being set up): the
// CPU path must not take it.
TEST_F(ColorStage, TheCPUPathLeavesTheRawDataMutexAlone)
{
    const KXSharedPtrCpp<KXCoreImage> image = mStage->outputImage();
    ASSERT_TRUE(image);
    KXMutexLock(mData->mutex());
    auto render = std::async(std::launch::async, [&] { return renderImage(image, kOnCPU); });
    const bool finished = render.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    KXMutexUnlock(mData->mutex());
    EXPECT_TRUE(finished);
    EXPECT_TRUE(render.get());
}

// Two develops of one photo, as a preview and an export make them on their own threads, write their settings into
// the photo's one proxy builder: each must get the tables of its own settings, and never a mix.
TEST_F(ColorStage, DevelopsOfOnePhotoOnTwoThreadsEachGetTheTablesOfTheirOwnSettings)
{
    const auto other = KXMakeShared<KXCoreFilterRAWColorAdv>();
    other->setRawDataRef(mPhoto);
    other->setInputImage(mStage->inputImage());
    other->setMapImage(mStage->mapImage());
    other->setEdgeMapImage(mStage->edgeMapImage());
    other->setContrast(0.7f);
    other->setExposure(-1.5f);
    other->setVignette(-0.8f);

    using Tables = std::vector<QByteArray>;
    const auto tablesOf = [](KXCoreFilterRAWColorAdv& stage) {
        if (!stage.outputImage())
            return Tables {};
        Tables tables {QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(stage.scaleLutData())),
                                  CFDataGetLength(stage.scaleLutData()))};
        for (int input = 3; input <= 7; ++input) {
            const CFDataRef data = stage.inputImageAtIndex(input)->rootDesc()->data();
            tables.emplace_back(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), CFDataGetLength(data));
        }
        return tables;
    };
    const Tables mine = tablesOf(*mStage);
    const Tables theirs = tablesOf(*other);
    ASSERT_FALSE(mine.empty());
    ASSERT_NE(mine[0], theirs[0]);
    ASSERT_NE(mine[5], theirs[5]);

    std::atomic<bool> go = false;
    const auto develop = [&](KXCoreFilterRAWColorAdv& stage, const Tables& expected) {
        while (!go)
            std::this_thread::yield();
        int mixed = 0;
        for (int round = 0; round < 300; ++round)
            mixed += tablesOf(stage) != expected;
        return mixed;
    };
    auto first = std::async(std::launch::async, develop, std::ref(*mStage), std::cref(mine));
    auto second = std::async(std::launch::async, develop, std::ref(*other), std::cref(theirs));
    go = true;
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
}

// The CPU loop writes 16-bit pixels of three or more planes from the photo's proxy: a stage without its photo, or a
// destination that is missing or of another kind, is refused and left as it was rather than read or written past its
// end; without its photo the stage sets no uniforms either.
TEST_F(ColorStage, TheCPUPathRefusesWhatItCannotDevelop)
{
    const KXImagePtr narrow = KXImageMake({0, 0, 8, 8}, 8, 4);
    ASSERT_OK(KXImageFill(narrow.get(), 77));
    const KXImagePtr untouched = KXImageMake({0, 0, 8, 8}, 8, 4);
    ASSERT_OK(KXImageFill(untouched.get(), 77));

    KXCoreFilterRAWColorAdv unlinked;
    unlinked.setInputImage(KXCoreImage::imageFromKXImage(mData->linearRGBImage()).get());
    EXPECT_EQ(unlinked.applyToCPUImage(narrow.get(), {0, 0, 8, 8}, nullptr), kKXErrNoObject);
    // Nor has it the tables and values to set its kernel's uniforms from.
    class Unlaid final : public KXGPUShaderVariables {
        int makeStorage() override { return kKXNoError; }
        int recordCmds(KXGPUCmdBuffer*) override { return kKXNoError; }
    } variables;
    EXPECT_EQ(unlinked.updateShaderVariables(&variables), kKXErrNoObject);

    ASSERT_TRUE(mStage->outputImage());
    EXPECT_EQ(mStage->applyToCPUImage(narrow.get(), {0, 0, 8, 8}, nullptr), kKXErrBadParam);
    EXPECT_TRUE(picturesMatch(narrow, untouched, 0));

    const KXImagePtr grey = KXImageMake({0, 0, 8, 8}, 16, 1);
    ASSERT_OK(KXImageFill(grey.get(), 77));
    const KXImagePtr greyUntouched = KXImageMake({0, 0, 8, 8}, 16, 1);
    ASSERT_OK(KXImageFill(greyUntouched.get(), 77));
    EXPECT_EQ(mStage->applyToCPUImage(grey.get(), {0, 0, 8, 8}, nullptr), kKXErrBadParam);
    EXPECT_TRUE(picturesMatch(grey, greyUntouched, 0));
    EXPECT_EQ(mStage->applyToCPUImage(nullptr, {0, 0, 8, 8}, nullptr), kKXErrBadParam);

    // A photo of one pixel has no distance from its centre to its corner to scale the vignetting by: the table is
    // read at its first entry, and the pixel is developed with finite values.
    const KXDocRawDataPtr dot = decodeOrdinaryPhoto(1, 1);
    IKXRawlixData* dotData = KXDocRawDataGetRawlixData(dot);
    mStage->setRawDataRef(dot);
    mStage->setInputImage(KXCoreImage::imageFromKXImage(dotData->linearRGBImage()).get());
    mStage->setMapImage(makeMapImage(*dotData).get());
    mStage->setEdgeMapImage(makeEdgeMapImage(*dotData).get());
    mStage->setVignette(-50);
    const KXImagePtr developed = render();
    ASSERT_TRUE(developed);
    const _KXVec4F pixel = valueAt(developed, 0, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(std::isfinite(pixel[c])) << c;
}

TEST_F(ColorStage, TilesMatchTheWhole)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXSharedPtrCpp<KXCoreImage> image = mStage->outputImage();
        const KXImagePtr whole = renderImage(image, path);
        const KXImagePtr tiled = renderInTiles(image, path, {17, 13});
        ASSERT_TRUE(whole && tiled);
        EXPECT_TRUE(picturesMatch(whole, tiled, 1.0f / 2048)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

TEST_F(ColorStage, OrdinaryPhotoAtNeutralSettingsIsUnchanged)
{
    const KXDocRawDataPtr photo = decodeOrdinaryPhoto(48, 32);
    IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
    mStage->setRawDataRef(photo);
    mStage->setInputImage(KXCoreImage::imageFromKXImage(data->linearRGBImage()).get());
    mStage->setMapImage(makeMapImage(*data).get());
    mStage->setEdgeMapImage(makeEdgeMapImage(*data).get());
    const KXImagePtr pixels = render();
    ASSERT_TRUE(pixels);
    float worst = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            const _KXVec4F in = KXImageGetPixel(data->linearRGBImage(), x, y);
            const _KXVec4F out = valueAt(pixels, x, y);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(in[c] - out[c]));
        }
    }
    EXPECT_LT(worst, 2.0f / 2048);
}

TEST(ColorStageSettings, OrdinaryPhotosKeepNoiseReductionOnOrOffTogether)
{
    KXCoreFilterRAWColorAdv stage;
    stage.setDenoiseLuma(0);
    stage.setDenoiseChroma(0.3f);
    KXRawProcessParams params = stage.processParams(true);
    EXPECT_FLOAT_EQ(params.denoiseLuma, KXRawProcessParams::kDenoiseLumaOff + 0.001f);
    EXPECT_FLOAT_EQ(params.denoiseChroma, 0.3f + KXRawProcessParams::kDenoiseChromaOff);
    stage.setDenoiseChroma(0);
    params = stage.processParams(true);
    EXPECT_FLOAT_EQ(params.denoiseLuma, KXRawProcessParams::kDenoiseLumaOff);
    EXPECT_FLOAT_EQ(params.denoiseChroma, KXRawProcessParams::kDenoiseChromaOff);
    stage.setExposure(5);
    stage.setDehaze(1);
    params = stage.processParams(false);
    EXPECT_FLOAT_EQ(params.exposure, 1);
    EXPECT_FLOAT_EQ(params.dehaze, -1);
    EXPECT_EQ(KXCoreFilterRAWColorAdv().graphvizInfo(), "");
    // A dump's lines each end with a line feed but the last parameter's.
    KXCoreFilterRAWColorAdv dumped;
    dumped.setExposure(0.5f);
    EXPECT_EQ(dumped.graphvizInfo(), "exp: 0.500000\n");
    dumped.setDenoiseChromaRadius(2);
    EXPECT_EQ(dumped.graphvizInfo(), "exp: 0.500000\ndenoiseChromaRadius: 2.000000");
}

// Light is scaled alike however far exposure takes it, as the midtones are: the light greys that a cinema camera's
// baseline brings near white keep their ratio to the middle grey on both paths, and what it brings above white leaves
// the CPU path above white, to be clipped to white.
TEST_F(ColorStage, LightNearAndAboveWhiteIsScaledAsTheMidtonesAre)
{
    struct Lights {
        float white, light, gray;
    };
    const auto develop = [&](float baseline, KXCorePixelJob::RenderMode mode) {
        SyntheticDNG dng = linearChart();
        dng.baselineExposure = baseline;
        const KXDocRawDataPtr photo = decodeSyntheticDNG(dng);
        IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
        const auto stage = KXMakeShared<KXCoreFilterRAWColorAdv>();
        stage->setRawDataRef(photo);
        stage->setInputImage(KXCoreImage::imageFromKXImage(data->linearRGBImage()).get());
        stage->setMapImage(makeMapImage(*data).get());
        stage->setEdgeMapImage(makeEdgeMapImage(*data).get());
        const KXImagePtr pixels = renderImage(stage->outputImage(), mode);
        EXPECT_TRUE(pixels);
        if (!pixels)
            return Lights {};
        const bool fixedPoint = mode == kOnCPU;
        return Lights {patch(pixels, kWhitePatch, fixedPoint).y, patch(pixels, kWhitePatch + 1, fixedPoint).y,
                       patch(pixels, kMiddleGray, fixedPoint).y};
    };
    for (const auto mode : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(mode == kOnCPU ? "on the CPU" : "on the GPU");
        const Lights plain = develop(0, mode);
        const Lights cinema = develop(2.5f, mode);
        EXPECT_NEAR(cinema.light / cinema.gray, plain.light / plain.gray, 0.02f * plain.light / plain.gray);
        if (mode == kOnCPU)
            EXPECT_GT(cinema.white, 1.03f) << "above white";
    }
}
