#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterAdjustmentNew.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Tests/Common/KXCoreImage/Filters/Raw/Develop/DevelopTestPhotos.h"
#include "Tests/Support/RenderTest.h"

#include <future>

struct KXCoreFilterAdjustmentNewTestAccess {
    static std::vector<float> quotient(std::span<const float> own, std::span<const float> base)
    {
        return KXCoreFilterAdjustmentNew::quotient(own, base);
    }
    static KXRawMatrix inverseOf(const KXRawMatrix& m) { return KXCoreFilterAdjustmentNew::inverseOf(m); }
};

namespace {

SyntheticDNG linearChart()
{
    SyntheticDNG dng;
    dng.pattern = "";
    dng.width = 96;
    dng.height = 64;
    return dng;
}

/// The photo's develop stage and the image it gives, with an adjustment of the given class linked to it.
template <class Adjustment>
struct AdjustedPhoto {
    explicit AdjustedPhoto(const SyntheticDNG& dng = linearChart())
    {
        photo = decodeSyntheticDNG(dng);
        IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
        develop = KXMakeShared<KXCoreFilterRAWDecodeStage2>();
        develop->setRawDataRef(photo);
        develop->setInputImage(KXCoreImage::imageFromKXImage(data->linearRGBImage()).get());
        develop->setMapImage(makeMapImage(*data).get());
        develop->setEdgeMapImage(makeEdgeMapImage(*data).get());
        developed = develop->outputImage();

        KXDocRawDataPtr copy;
        EXPECT_OK(KXDocRawDataCreateCopy(photo, copy.out()));
        adjustment = KXMakeShared<Adjustment>();
        adjustment->setFilteredImageRectAt100({0, 0, float(dng.width), float(dng.height)});
        adjustment->setRawData(copy);
        adjustment->setChromaImage(KXCoreImage::imageFromKXImage(data->linearRGBImage()).get());
        adjustment->setMapImage(makeMapImage(*data).get());
        adjustment->setEdgeMapImage(makeEdgeMapImage(*data).get());
        adjustment->setParentRawFilter(develop);
        // As an adjustment group gives it: the develop's picture before its tables.
        beneath = KXRetain(KXCoreFilterRAWDecodeStage2::getAdjustmentImage(developed.get()));
        adjustment->setInputImage(beneath ? beneath.get() : developed.get());
        adjustmentData = copy;
    }

    /// The adjusted picture taken on through the develop's tables, as the adjustment group finishes it.
    KXSharedPtrCpp<KXCoreImage> finished(const KXSharedPtrCpp<KXCoreImage>& adjusted) const
    {
        return adjusted && beneath
                 ? KXCoreFilterRAWDecodeStage2::createImageFromAdjustmentImage(developed.get(), adjusted.get())
                 : adjusted;
    }

    KXDocRawDataPtr photo;
    KXDocRawDataPtr adjustmentData;
    KXSharedPtrCpp<KXCoreFilterRAWDecodeStage2> develop;
    KXSharedPtrCpp<KXCoreImage> developed;
    KXSharedPtrCpp<KXCoreImage> beneath;
    KXSharedPtrCpp<Adjustment> adjustment;
};

/// Opens the develop stage that the adjustment develops with.
class AdjustmentRaw : public KXCoreFilterAdjustmentRaw {
public:
    using KXCoreFilterAdjustmentRaw::rawFilter;
};

float meanGreen(const KXImagePtr& image, _KXRect rect)
{
    float sum = 0;
    for (int y = rect.y; y < rect.bottom(); ++y) {
        for (int x = rect.x; x < rect.right(); ++x)
            sum += KXImageGetPixel(image, x, y).y;
    }
    return sum / float(rect.width * rect.height);
}

} // namespace

TEST(Adjustment, PercentsMoveTowardsTheEndsOfTheRange)
{
    struct Case {
        float value, minimum, maximum, percent, expected;
    };
    for (const Case& row : {Case {0, -4, 4, -1, -4}, Case {0, -4, 4, 0.5f, 2}, Case {5500, 2000, 50000, 0.5f, 27750},
                            Case {5500, 2000, 50000, -0.5f, 3750}, Case {1.3f, -4, 4, 0, 1.3f}}) {
        EXPECT_FLOAT_EQ(KXCoreFilterAdjustmentRaw::calcPercentValue(row.value, row.minimum, row.maximum, row.percent),
                        row.expected);
    }
}

// A base table entry of 0 and a base colour matrix without an inverse would put infinite gains and colours into the
// relative adjustment's tables: the gain is 1 where the base has nothing, and a singular matrix is undone by the
// identity.
TEST(Adjustment, NothingInTheBaseToDivideByGivesNoInfiniteGains)
{
    const std::vector<float> own {2, 0.5f, 3, 0};
    const std::vector<float> base {1, 0, 0, 4};
    EXPECT_EQ(KXCoreFilterAdjustmentNewTestAccess::quotient(own, base), (std::vector<float> {2, 1, 1, 0}));

    struct Case {
        const char* name;
        KXRawMatrix matrix;
        KXRawMatrix inverse;
    };
    const Case cases[] = {
        {"two rows alike", {0.5f, 0.25f, 0.25f, 0.5f, 0.25f, 0.25f, 0, 0, 1}, kKXRawIdentityMatrix},
        {"a row of zeros", {1, 0, 0, 0, 0, 0, 0, 0, 1}, kKXRawIdentityMatrix},
        {"a white balance and a diagonal matrix", {2, 0, 0, 0, 4, 0, 0, 0, 0.5f}, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KXCoreFilterAdjustmentNewTestAccess::inverseOf(c.matrix), c.inverse) << c.name;
}

TEST(Adjustment, PaintModesFromStoredSettingsAreChecked)
{
    EXPECT_EQ(KXCoreFilterAdjustmentRaw::paintModeToPaintOpacity(0), 1);
    EXPECT_EQ(KXCoreFilterAdjustmentRaw::paintModeToPaintOpacity(2), 0.5f);
    EXPECT_TRUE(KXCoreFilterAdjustmentRaw::paintModeIsColor(1));
    for (const int mode : {-1, 3, 1000000})
        EXPECT_EQ(KXCoreFilterAdjustmentRaw::paintModeToPaintOpacity(mode), 0) << mode;
}

using AdjustmentRender = RenderTest;

// With a white balance in Kelvin, the adjustment moves the develop's temperature and tint by a share of the way to the
// ends of their ranges, in Kelvin: a tenth from 5500 K is 9950 K, as stored adjustments were made.
TEST_F(AdjustmentRender, MovesAKelvinWhiteBalanceAShareOfTheWayToTheEndOfItsRange)
{
    AdjustedPhoto<AdjustmentRaw> photo;
    photo.develop->setUseKelvin(true);
    photo.develop->setTempKelvin(5500);
    photo.develop->setTintKelvin(10);
    struct Case {
        float temp, tint, kelvin, kelvinTint;
    };
    for (const Case& row : {Case {0.1f, 0, 9950, 10}, Case {-0.5f, 0.5f, 3750, 80}, Case {1, -1, 50000, -150},
                            Case {-1, 0, 2000, 10}, Case {0, 0, 5500, 10}}) {
        SCOPED_TRACE(row.temp);
        photo.adjustment->setTemp(row.temp);
        photo.adjustment->setTint(row.tint);
        ASSERT_TRUE(photo.adjustment->outputImage());
        EXPECT_FLOAT_EQ(photo.adjustment->rawFilter()->tempKelvin(), row.kelvin);
        EXPECT_FLOAT_EQ(photo.adjustment->rawFilter()->tintKelvin(), row.kelvinTint);
    }
}

TEST_F(AdjustmentRender, AnAdjustmentOfNothingDevelopsThePhotoAsItsOwnStageDoes)
{
    AdjustedPhoto<AdjustmentRaw> photo;
    photo.develop->setBrightness(0.4f);
    photo.develop->setWBPick(true);
    photo.develop->setWBPickColor({1.8f, 1, 1.3f});
    // Each away from its default, so that a stage that kept its own would develop otherwise.
    photo.develop->setDecodeMode(kRawDecodeModeColorNegative);
    photo.develop->setParamFloat(kKXDevelopLensParamDistParamD, 0.97f);
    photo.develop->setBilateralVersion(kRawDecodeBilateralOld);
    photo.develop->setDenoiseVersion(0);
    photo.develop->setHighlightRecoveryV2(true);
    const KXSharedPtrCpp<KXCoreImage> parent = photo.develop->outputImage();
    const KXSharedPtrCpp<KXCoreImage> adjusted = photo.adjustment->outputImage();
    ASSERT_TRUE(adjusted);
    for (const CFStringRef key : {kKXDevelopBrightness, kKXDevelopPick, kKXDevelopPickColor, kKXDevelopDecodeMode,
                                  kKXDevelopLensParamDistParamD, kKXDevelopBilateralVersion, kKXDevelopDenoiseVersion,
                                  kKXDevelopHighlightRecoveryV2})
        EXPECT_TRUE(CFEqual(photo.adjustment->rawFilter()->parameter(key), photo.develop->parameter(key)))
            << key->toQString().toStdString();
    const KXImagePtr expected = renderImage(parent, kOnGPU);
    EXPECT_TRUE(picturesMatch(renderImage(adjusted, kOnGPU).get(), expected, 1.0f / 255));
}

TEST_F(AdjustmentRender, AmountsAddToThePhotosOwnSettings)
{
    AdjustedPhoto<AdjustmentRaw> photo;
    photo.develop->setExposure(4);
    photo.develop->setContrast(-0.6f);
    photo.adjustment->setExposure(3);
    photo.adjustment->setContrast(-0.7f);
    photo.adjustment->setTemp(1);
    ASSERT_TRUE(photo.adjustment->outputImage());
    const KXCoreFilterRAWDecodeStage2& own = *photo.adjustment->rawFilter();
    EXPECT_EQ(own.exposure(), 5);
    EXPECT_EQ(own.contrast(), -1);
    EXPECT_EQ(own.temp(), 4);

    photo.develop->setUseKelvin(true);
    photo.develop->setTempKelvin(5500);
    photo.adjustment->setTemp(-1);
    photo.adjustment->setTint(1);
    ASSERT_TRUE(photo.adjustment->outputImage());
    EXPECT_EQ(own.tempKelvin(), 2000);
    EXPECT_EQ(own.tintKelvin(), 150);

    photo.adjustment->setParentRawFilter(nullptr);
    EXPECT_FALSE(photo.adjustment->outputImage());
}

// The bundle links the photo's develop stage and colour enhancer together, but a caller may link the develop stage
// alone: its vibrance is then the adjustment's own, as over an enhancer at 0, rather than read through a null.
TEST_F(AdjustmentRender, RefusesWhatItCannotTake)
{
    AdjustedPhoto<AdjustmentRaw> photo;
    photo.adjustment->setVibrance(0.5f);
    const KXSharedPtrCpp<KXCoreFilterColorEnhancer> neutral = KXMakeShared<KXCoreFilterColorEnhancer>();
    neutral->setVibrance(0);
    photo.adjustment->setParentColorEnhancerFilter(neutral);
    const KXImagePtr overNeutral = renderImage(photo.adjustment->outputImage(), kOnGPU);
    ASSERT_TRUE(overNeutral);

    struct Case {
        const char* name;
        bool parentDevelop;
        bool parentColor;
        bool drawsOverNeutral;
    };
    const Case cases[] = {
        {"no parent develop stage", false, true, false},
        {"a parent develop stage without its colour enhancer", true, false, true},
    };
    for (const Case& c : cases) {
        photo.adjustment->setParentRawFilter(c.parentDevelop ? photo.develop.get() : nullptr);
        photo.adjustment->setParentColorEnhancerFilter(c.parentColor ? neutral.get() : nullptr);
        const KXSharedPtrCpp<KXCoreImage> output = photo.adjustment->outputImage();
        ASSERT_EQ(bool(output), c.drawsOverNeutral) << c.name;
        if (output)
            EXPECT_TRUE(picturesMatch(renderImage(output, kOnGPU).get(), overNeutral, 1.0f / 255)) << c.name;
    }
}

TEST_F(AdjustmentRender, VibranceAndPaintGoThroughTheColourEnhancer)
{
    AdjustedPhoto<AdjustmentRaw> photo;
    const KXImagePtr parent = renderImage(photo.develop->outputImage(), kOnGPU);
    ASSERT_TRUE(parent);
    const auto spread = [](const KXImagePtr& image) {
        float sum = 0;
        for (int y = 0; y < image->bounds().height; y += 4) {
            for (int x = 0; x < image->bounds().width; x += 4) {
                const _KXVec4F pixel = KXImageGetPixel(image, x, y);
                sum += std::max({pixel.x, pixel.y, pixel.z}) - std::min({pixel.x, pixel.y, pixel.z});
            }
        }
        return sum;
    };

    photo.adjustment->setVibrance(0.8f);
    const KXImagePtr vivid = renderImage(photo.adjustment->outputImage(), kOnGPU);
    ASSERT_TRUE(vivid);
    EXPECT_GT(spread(vivid), spread(parent) * 1.02f);

    photo.adjustment->setVibrance(0);
    photo.adjustment->setPaintColor({1, 0, 0});
    photo.adjustment->setPaintMode(0);
    photo.adjustment->setPaintOpacity(1);
    const KXImagePtr painted = renderImage(photo.adjustment->outputImage(), kOnGPU);
    ASSERT_TRUE(painted);
    EXPECT_FALSE(picturesMatch(painted.get(), parent, 4.0f / 255));
}

TEST_F(AdjustmentRender, ARelativeAdjustmentOfNothingLeavesThePictureAlone)
{
    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo;
    const KXSharedPtrCpp<KXCoreImage> adjusted = photo.finished(photo.adjustment->outputImage());
    ASSERT_TRUE(adjusted);
    const KXImagePtr before = renderImage(photo.developed, kOnGPU);
    EXPECT_TRUE(picturesMatch(renderImage(adjusted, kOnGPU).get(), before, 2.0f / 255, 0.01f));
}

TEST_F(AdjustmentRender, ARelativeAdjustmentMovesThePictureTheRightWay)
{
    const SyntheticDNG dng = linearChart();
    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo(dng);
    const KXImagePtr before = renderImage(photo.developed, kOnGPU);
    const _KXRect gray = dng.patchRect(21);
    photo.adjustment->setExposure(1);
    const KXImagePtr brighter = renderImage(photo.finished(photo.adjustment->outputImage()), kOnGPU);
    ASSERT_TRUE(brighter);
    EXPECT_GT(meanGreen(brighter, gray), meanGreen(before, gray) * 1.15f);
    photo.adjustment->setExposure(-1);
    EXPECT_LT(meanGreen(renderImage(photo.finished(photo.adjustment->outputImage()), kOnGPU), gray),
              meanGreen(before, gray) * 0.85f);
}

TEST_F(AdjustmentRender, ARelativeAdjustmentGivesThePicturesOfItsKernelOnTheCPU)
{
    // The CPU path reads the picture beneath in the encoding the develop's CPU path writes there, and writes what the
    // develop's tables read after it: the grey patches agree with the kernel's, at rest and moved.
    const SyntheticDNG dng = linearChart();
    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo(dng);
    const KXImagePtr beneath = renderImage(photo.developed, kOnCPU);
    ASSERT_TRUE(beneath);
    for (const auto& [exposure, shadows] : {std::pair(0.0f, 0.0f), {1.0f, 0.0f}, {-1.0f, 0.0f}, {0.0f, 1.0f}}) {
        photo.adjustment->setExposure(exposure);
        photo.adjustment->setShadows(shadows);
        const KXSharedPtrCpp<KXCoreImage> adjusted = photo.finished(photo.adjustment->outputImage());
        ASSERT_TRUE(adjusted);
        const KXImagePtr gpu = renderImage(adjusted, kOnGPU);
        const KXImagePtr cpu = renderImage(adjusted, kOnCPU);
        ASSERT_TRUE(gpu && cpu);
        for (int patch = 18; patch < 24; ++patch) {
            const _KXRect rect = dng.patchRect(patch);
            const float expected = meanGreen(gpu, rect);
            EXPECT_NEAR(meanGreen(cpu, rect), expected, 0.005f) << exposure << " " << shadows << " " << patch;
            if (exposure == 0 && shadows == 0)
                EXPECT_NEAR(meanGreen(cpu, rect), meanGreen(beneath, rect), 0.01f) << patch;
        }
    }

    // Full paint writes the paint colour itself, as the kernel does.
    photo.adjustment->setExposure(0);
    photo.adjustment->setShadows(0);
    photo.adjustment->setPaintMode(0);
    photo.adjustment->setPaintOpacity(1);
    const KXSharedPtrCpp<KXCoreImage> painted = photo.finished(photo.adjustment->outputImage());
    ASSERT_TRUE(painted);
    const _KXRect middle = dng.patchRect(21);
    EXPECT_NEAR(meanGreen(renderImage(painted, kOnCPU), middle), meanGreen(renderImage(painted, kOnGPU), middle),
                kHalfFloatTolerance);
}

// Where the dehaze and the local contrast change the picture most, at the edges of the chart's patches, the CPU path
// draws the kernel's picture: it reads the maps at the kernel's nine places and takes its local-contrast term.
TEST_F(AdjustmentRender, TheCPUPathDrawsTheKernelsPictureAtThePatchesEdges)
{
    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo;
    struct Case {
        const char* name;
        float dehaze;
        float structure;
        float shadows;
    };
    for (const Case& row : {Case {"dehaze", 1, 0, 0}, Case {"local contrast", 0, 1, 1}}) {
        SCOPED_TRACE(row.name);
        photo.adjustment->setDehaze(row.dehaze);
        photo.adjustment->setStructure(row.structure);
        photo.adjustment->setShadows(row.shadows);
        const KXSharedPtrCpp<KXCoreImage> adjusted = photo.finished(photo.adjustment->outputImage());
        ASSERT_TRUE(adjusted);
        const KXImagePtr gpu = renderImage(adjusted, kOnGPU);
        const KXImagePtr cpu = renderImage(adjusted, kOnCPU);
        // The pictures beneath differ a little between the paths, and the darkest pixels after the dehaze show it most.
        EXPECT_TRUE(picturesMatch(cpu, gpu, 0.01f, 0.005f));
    }
}

// A negative noise smooths the adjusted picture edge-preservingly, with the smoothing's own CPU scale: both paths draw
// one picture.
TEST_F(AdjustmentRender, SmoothsAlikeOnBothPaths)
{
    const SyntheticDNG dng = linearChart();
    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo(dng);
    photo.adjustment->setNoise(-1);
    const KXSharedPtrCpp<KXCoreImage> smoothed = photo.finished(photo.adjustment->outputImage());
    ASSERT_TRUE(smoothed);
    const KXImagePtr gpu = renderImage(smoothed, kOnGPU);
    const KXImagePtr cpu = renderImage(smoothed, kOnCPU);
    ASSERT_TRUE(gpu && cpu);
    EXPECT_TRUE(picturesMatch(cpu, gpu, 0.01f, 0.01f));
    photo.adjustment->setNoise(0);
    const KXImagePtr plain = renderImage(photo.finished(photo.adjustment->outputImage()), kOnGPU);
    EXPECT_FALSE(picturesMatch(plain, gpu, 0.5f / 255)) << "the smoothing changes the picture";
}

// The local tone reads the luminance and edge maps at nine places around each pixel, as far apart in a tile as in the
// whole picture.
TEST_F(AdjustmentRender, ARelativeAdjustmentDrawsInTilesAsAWhole)
{
    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo;
    photo.adjustment->setShadows(1);
    photo.adjustment->setHilites(-1);
    photo.adjustment->setStructure(1);
    const KXSharedPtrCpp<KXCoreImage> adjusted = photo.adjustment->outputImage();
    ASSERT_TRUE(adjusted);
    for (const auto path : {kOnGPU, kOnCPU}) {
        SCOPED_TRACE(path == kOnCPU ? "on the CPU" : "on the GPU");
        const KXImagePtr whole = renderImage(adjusted, path);
        const KXImagePtr tiled = renderInTiles(adjusted, path, {23, 17});
        ASSERT_TRUE(whole && tiled);
        EXPECT_TRUE(picturesMatch(tiled, whole, 1.0f / 1024));
    }
}

TEST_F(AdjustmentRender, PaintOpacityFollowsThePaintMode)
{
    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo;
    struct Case {
        int mode;
        float opacity;
        float expected;
        bool colorOnly;
    };
    for (const Case& row : {Case {2, 0.8f, 0.4f, true}, Case {0, 0.8f, 0.8f, false}, Case {1, 0, 0, false}}) {
        photo.adjustment->setPaintMode(row.mode);
        photo.adjustment->setPaintOpacity(row.opacity);
        ASSERT_TRUE(photo.adjustment->outputImage());
        EXPECT_FLOAT_EQ(photo.adjustment->effectivePaintColor().w, row.expected) << row.mode;
        EXPECT_EQ(photo.adjustment->paintsColorOnly(), row.colorOnly) << row.mode;
    }
    // Full normal paint covers everything with the paint colour, taken back through the develop's tables.
    photo.adjustment->setPaintMode(0);
    photo.adjustment->setPaintOpacity(1);
    photo.adjustment->setPaintColor({0.25f, 0.5f, 0.75f});
    const KXImagePtr painted = renderImage(photo.adjustment->outputImage(), kOnGPU);
    ASSERT_TRUE(painted);
    const _KXVec4F paint = photo.adjustment->effectivePaintColor();
    EXPECT_LT(paint.x, paint.y);
    EXPECT_LT(paint.y, paint.z);
    for (const _KXPoint place : {_KXPoint {10, 10}, _KXPoint {80, 50}}) {
        const _KXVec4F pixel = KXImageGetPixel(painted, place.x, place.y);
        EXPECT_NEAR(pixel.x, paint.x, 0.01f);
        EXPECT_NEAR(pixel.z, paint.z, 0.01f);
    }
    // The CPU path writes the same colour, in the develop's encoding of the picture beneath: 1 is a 32nd of full scale.
    const KXImagePtr onCPU = renderImage(photo.adjustment->outputImage(), kOnCPU);
    ASSERT_TRUE(onCPU);
    EXPECT_NEAR(KXImageGetPixel(onCPU, 10, 10).z * 32, paint.z, 0.01f);
}

TEST_F(AdjustmentRender, TheCPUPathLeavesTheRawDataMutexAlone)
{
    // A render waits on the engine thread while its caller holds the RAW data's mutex: the engine must not take it.
    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo;
    photo.adjustment->setExposure(1);
    const KXSharedPtrCpp<KXCoreImage> adjusted = photo.adjustment->outputImage();
    ASSERT_TRUE(adjusted);
    ASSERT_TRUE(renderImage(photo.developed, kOnCPU));
    __KXMutex* mutex = KXDocRawDataGetRawlixData(photo.adjustmentData)->mutex();
    KXMutexLock(mutex);
    auto render = std::async(std::launch::async, [&] { return renderImage(adjusted, kOnCPU); });
    const bool finished = render.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    KXMutexUnlock(mutex);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(render.get());
}

// The CPU path writes 16-bit pixels of three or more planes from 16-bit pixels, with the tables of both photos'
// proxies: a destination or a picture of another kind is refused and left as it was, and so is a filter that has not
// been given its proxies, rather than read or written past their ends; such a filter sets no uniforms either.
TEST_F(AdjustmentRender, TheCPUPathRefusesWhatItCannotAdjust)
{
    const KXImagePtr narrow = KXImageMake({0, 0, 8, 8}, 8, 4);
    ASSERT_OK(KXImageFill(narrow.get(), 77));
    const KXImagePtr untouched = KXImageMake({0, 0, 8, 8}, 8, 4);
    ASSERT_OK(KXImageFill(untouched.get(), 77));
    const KXImagePtr wide = KXImageMake({0, 0, 8, 8}, 16, 4);
    ASSERT_OK(KXImageFill(wide.get(), 77));
    const KXImagePtr wideUntouched = KXImageMake({0, 0, 8, 8}, 16, 4);
    ASSERT_OK(KXImageFill(wideUntouched.get(), 77));

    KXCoreFilterAdjustmentNew unlinked;
    EXPECT_EQ(unlinked.applyToCPUImage(narrow.get(), {0, 0, 2, 2}, nullptr), kKXErrBadParam);
    EXPECT_TRUE(picturesMatch(narrow, untouched, 0));
    EXPECT_EQ(unlinked.applyToCPUImage(wide.get(), {0, 0, 2, 2}, nullptr), kKXErrNoObject);
    // Nor has it the tables and values to set its kernel's uniforms from.
    class Unlaid final : public KXGPUShaderVariables {
        int makeStorage() override { return kKXNoError; }
        int recordCmds(KXGPUCmdBuffer*) override { return kKXNoError; }
    } variables;
    EXPECT_EQ(unlinked.updateShaderVariables(&variables), kKXErrNoObject);

    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo;
    photo.adjustment->setExposure(1);
    ASSERT_TRUE(photo.adjustment->outputImage());
    photo.adjustment->setInputImage(KXCoreImage::imageFromKXImage(narrow).get());
    EXPECT_EQ(photo.adjustment->applyToCPUImage(wide.get(), {0, 0, 2, 2}, nullptr), kKXErrBadParam);
    EXPECT_TRUE(picturesMatch(wide, wideUntouched, 0));

    // The colour stage's local luminance is read from its fourth plane: a picture of three planes or eight bits, or
    // none, is refused too.
    const KXImagePtr beneath = renderImage(photo.developed, kOnCPU);
    ASSERT_TRUE(beneath);
    const KXImagePtr localLuminance = renderImage(KXRetain(photo.adjustment->inputImageAtIndex(3)), kOnCPU);
    ASSERT_TRUE(localLuminance);
    photo.adjustment->setInputImage(KXCoreImage::imageFromKXImage(beneath).get());
    for (const KXImagePtr& local : {KXImagePtr(), KXImageMake({0, 0, 8, 8}, 16, 3), narrow}) {
        photo.adjustment->setInputImageAtIndex(3, local ? KXCoreImage::imageFromKXImage(local).get() : nullptr);
        EXPECT_EQ(photo.adjustment->applyToCPUImage(wide.get(), {0, 0, 2, 2}, nullptr), kKXErrBadParam);
        EXPECT_TRUE(picturesMatch(wide, wideUntouched, 0));
    }

    // The gains come from the colour stage's table (input 4): without one to read, nothing is adjusted; a table of a
    // single entry gives that gain to every level.
    photo.adjustment->setInputImageAtIndex(3, KXCoreImage::imageFromKXImage(localLuminance).get());
    const KXSharedPtrCpp<KXCoreImage> colourGains = KXRetain(photo.adjustment->inputImageAtIndex(4));
    const float single = 1;
    KXCoreImageDesc oneEntry;
    oneEntry.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    oneEntry.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    oneEntry.setDataSize({1, 0, 0});
    oneEntry.setData(CFData::make(&single, CFIndex(sizeof(single))).get());
    photo.adjustment->setInputImageAtIndex(4, KXCoreImage::imageFromKXImage(narrow).get());
    EXPECT_EQ(photo.adjustment->applyToCPUImage(wide.get(), {0, 0, 2, 2}, nullptr), kKXErrNoObject);
    EXPECT_TRUE(picturesMatch(wide, wideUntouched, 0));
    photo.adjustment->setInputImageAtIndex(4, KXCoreImage::imageFromDesc(&oneEntry).get());
    EXPECT_OK(photo.adjustment->applyToCPUImage(wide.get(), {0, 0, 2, 2}, nullptr));
    photo.adjustment->setInputImageAtIndex(4, colourGains.get());
    EXPECT_OK(photo.adjustment->applyToCPUImage(wide.get(), {0, 0, 2, 2}, nullptr));
}

// The CPU path writes only the part of the rectangle that lies on the destination, reads the pictures beneath as
// their nearest edge beyond their bounds, and without the photo's rectangle still samples the maps.
TEST_F(AdjustmentRender, TheCPUPathStaysWithinItsPictures)
{
    const SyntheticDNG dng = linearChart();
    AdjustedPhoto<KXCoreFilterAdjustmentNew> photo(dng);
    photo.adjustment->setExposure(1);
    photo.adjustment->setShadows(1);
    ASSERT_TRUE(photo.adjustment->outputImage());
    const KXImagePtr beneath = renderImage(photo.developed, kOnCPU);
    const KXImagePtr local = renderImage(KXRetain(photo.adjustment->inputImageAtIndex(3)), kOnCPU);
    ASSERT_TRUE(beneath && local);
    ASSERT_EQ(KXImageGetNumPlanes(local), 4);
    photo.adjustment->setInputImage(KXCoreImage::imageFromKXImage(beneath).get());
    const _KXRect bounds = beneath->bounds();

    // The left half of the local luminance, and the whole with its right half made of the half's last column.
    const int half = bounds.width / 2;
    const KXImagePtr left = KXImageMake({0, 0, half, bounds.height}, 16, 4);
    const KXImagePtr extended = KXImageMake(bounds, 16, 4);
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x) {
            const uint16_t* from = local->pixel<uint16_t>(std::min(x, half - 1), y);
            std::copy(from, from + 4, extended->pixel<uint16_t>(x, y));
            if (x < half)
                std::copy(from, from + 4, left->pixel<uint16_t>(x, y));
        }
    }
    const auto adjust = [&](const KXImagePtr& luminance, _KXRectF rect) {
        photo.adjustment->setInputImageAtIndex(3, KXCoreImage::imageFromKXImage(luminance).get());
        const KXImagePtr out = KXImageMake(bounds, 16, 4);
        EXPECT_OK(KXImageFill(out.get(), 77));
        EXPECT_OK(photo.adjustment->applyToCPUImage(out.get(), rect, nullptr));
        return out;
    };
    const _KXRectF whole {0, 0, float(bounds.width), float(bounds.height)};
    const KXImagePtr expected = adjust(extended, whole);
    const KXImagePtr fromLeft = adjust(left, whole);
    EXPECT_TRUE(picturesMatch(fromLeft, expected, 0));

    // A rectangle past the right edge: the rows beside it keep what they held.
    const KXImagePtr clipped = adjust(local, {float(bounds.width - 4), 10, 16, 4});
    const uint16_t filled = clipped->pixel<uint16_t>(0, 0)[1];
    for (int y = 10; y < 15; ++y)
        EXPECT_EQ(clipped->pixel<uint16_t>(0, y)[1], filled) << y;
    EXPECT_NE(clipped->pixel<uint16_t>(bounds.width - 1, 10)[1], filled);

    // Without the photo's rectangle every pixel takes the maps' first sample, as over a rectangle so large that each
    // pixel falls on it, rather than a position of infinity.
    photo.adjustment->setFilteredImageRectAt100({0, 0, 1e30f, 1e30f});
    const KXImagePtr atTheFirstSample = adjust(local, whole);
    photo.adjustment->setFilteredImageRectAt100({});
    const KXImagePtr unplaced = adjust(local, whole);
    EXPECT_TRUE(picturesMatch(unplaced, atTheFirstSample, 0));
}
