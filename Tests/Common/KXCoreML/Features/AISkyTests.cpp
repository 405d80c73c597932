/*
 * Checks sky masking with small generated models, so the expected mask follows from the photo's
 * colours. The fixture starts the engine and the inference service once and registers a model that
 * weighs blue against green; its tests ask for masks directly or through KXSkyMask with a stub
 * controller. Cases that need the service absent, stopped or fed an unusual model run as death
 * tests: a child process sets itself up, prints what it got to stderr and exits, and the parent
 * matches that text. The other tests call the horizon finder and the tensor hooks without a
 * service.
 */
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/IKXPhotoSettingsCache.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentSky.h"
#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Common/KXCoreML/Features/GuardedTensor.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 200;
// Sky fills rows 0 to 79 of 200, so the horizon lies at about 1 - 80 / 200 = 0.6, measured from
// the bottom.
constexpr int kSkyRows = 80;

/// Blue sky over green ground, 16-bit ProPhoto.
KXImagePtr skyPhoto(_KXPoint origin = {})
{
    KXImagePtr photo = KXImageMake({origin.x, origin.y, kWidth, kHeight}, 16, 3);
    for (int y = 0; y < kHeight; ++y) {
        // Rows are addressed in the image's own coordinates, so a photo at y = -7 starts at row
        // -7, while the row pointer is indexed from the left edge. Red isn't written.
        uint16_t* row = photo->row<uint16_t>(origin.y + y);
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x + 1] = y < kSkyRows ? 0 : 65535;
            row[3 * x + 2] = y < kSkyRows ? 65535 : 0;
        }
    }
    return photo;
}

/// A mask of `rows` rows, white down to `lastWhite`.
KXImagePtr rowsMask(int depth, int rows, int lastWhite, uint16_t white)
{
    KXImagePtr mask = KXImageMake({0, 0, 120, rows}, depth, 1);
    // A `lastWhite` of -1 skips the loop and gives a mask without sky. Rows after `lastWhite` keep
    // what KXImageMake gave them, which the expected horizons take to be black.
    for (int y = 0; y <= lastWhite; ++y)
        for (int x = 0; x < 120; ++x) {
            if (depth == 8)
                mask->pixel<uint8_t>(x, y)[0] = uint8_t(white);
            else
                mask->pixel<uint16_t>(x, y)[0] = white;
        }
    return mask;
}

class AISkyTest : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(startEngine());
        // A failing ASSERT_OK leaves this function at once with `sFolder` still null, which the
        // delete in TearDownTestSuite accepts.
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        // Evidence of "other" is the green input, of sky the blue; water and trees never win.
        const std::vector<float> weights {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        // The twelve weights are four outputs of three inputs: {0, 1, 0} passes green to channel 0
        // and {0, 0, 1} passes blue to channel 1, while the bias of -10 holds channels 2 and 3
        // below both.
        registerModelArchive(writeModelArchive(
            sFolder->path(), "VynSegmentSky", kOneOnnxModelManifest,
            OnnxWriter::pointwise(3, 4, weights, {0, 0, -10, -10},
                                  {{KXCoreMLModelSegmentSky::kHeight}, {KXCoreMLModelSegmentSky::kWidth}})));
    }
    static void TearDownTestSuite()
    {
        delete sFolder;
        sFolder = nullptr;
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

/// A stack controller whose original image is the sky photo, rendered where it likes.
class SkyCtrlr final : public IKXCoreStackCtrlr {
public:
    _KXRectF origImageRectAt100() override { return {0, 0, kWidth, kHeight}; }
    QString modelID() override { return QStringLiteral("sky-photo"); }
    bool preferGPU() override { return gpu; }
    int maxCPUs() override { return 2; }
    // Knows a single image name and clears `out` before it can fail. detach() gives up this side's
    // reference, so the caller owns the image it receives.
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        out = nullptr;
        if (name != "original_image")
            return kKXErrNotFound;
        scales.push_back(params.scaleFactor());
        out = KXCoreImage::imageFromKXImage(photo.get()).detach();
        return kKXNoError;
    }

    KXImagePtr photo = skyPhoto();
    bool gpu = false;
    // One entry for each render of the original image, so the length counts the renders too.
    std::vector<float> scales;
};

} // namespace

TEST(AISkyHorizon, TheHorizonLiesBelowTheLowestSkyRow)
{
    struct Case {
        const char* name;
        KXImagePtr mask;
        float horizon;
    };
    // The horizon is 1 - row / rows for the lowest sky row: row 50 of 100 gives 0.5, row 24 gives
    // 0.76. In the last case all rows hold 32896, which is 128 × 257. Counted as sky they would
    // give 1 - 99 / 100 = 0.01, so the expected 1.0 shows that a value equal to the threshold
    // isn't sky.
    const Case cases[] = {
        {"8-bit sky down to row 50", rowsMask(8, 100, 50, 255), 0.5f},
        {"16-bit sky down to row 24", rowsMask(16, 100, 24, 65535), 0.76f},
        {"no sky", rowsMask(8, 100, -1, 255), 1.0f},
        {"16-bit at the threshold", rowsMask(16, 100, 99, 32896), 1.0f},
    };
    for (const Case& item : cases) {
        // Starts at a value that no case expects, so a call that succeeds without writing its
        // result is noticed.
        float horizon = -1;
        ASSERT_OK(FindHorizon(item.mask.get(), horizon)) << item.name;
        EXPECT_FLOAT_EQ(horizon, item.horizon) << item.name;
    }
    float horizon = 0;
    const KXImagePtr wide = KXImageMake({0, 0, 4, 4}, 32, 1);
    EXPECT_EQ(FindHorizon(wide.get(), horizon), kKXErrBadFormat);
}

/// Asks for a sky mask with the model registered and no inference worker running, and says what came back.
[[noreturn]] void skyMaskWithoutTheService()
{
    // Exit codes tell the outcomes apart: 3 for a failed setup, 2 for a call that didn't return in
    // time, 0 once a status is printed. The parent accepts only 0.
    if (startEngine() != kKXNoError)
        std::_Exit(3);
    QTemporaryDir folder;
    const std::vector<float> weights {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    // The model is registered so that a missing model can't be the reason for the failure.
    registerModelArchive(writeModelArchive(
        folder.path(), "VynSegmentSky", kOneOnnxModelManifest,
        OnnxWriter::pointwise(3, 4, weights, {0, 0, -10, -10},
                              {{KXCoreMLModelSegmentSky::kHeight}, {KXCoreMLModelSegmentSky::kWidth}})));
    const KXImagePtr photo = skyPhoto({12, -7});
    __KXImage* mask = nullptr;
    __KXImage* reflection = nullptr;
    std::promise<int> done;
    std::future<int> status = done.get_future();
    // Detached, because joining a stuck call would hang this process with it. The lambda refers to
    // locals of this function; they stay alive because the function never returns and std::_Exit
    // runs no destructors.
    std::thread([&] {
        done.set_value(KXCoreMLSegmentSkyMask(photo.get(), kKXSkyMaskMethodSkyModel, mask, reflection, 0, nullptr));
    }).detach();
    // No worker runs the job: a synchronous schedule would wait for it for ever.
    if (status.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "still waiting after 30 s\n");
        std::_Exit(2);
    }
    std::fprintf(stderr, "status %d\n", status.get());
    std::_Exit(0);
}

/// Asks for a sky mask by each method, and prints both statuses; neither may give a mask.
[[noreturn]] void printSkyMaskStatuses()
{
    const KXImagePtr photo = skyPhoto({12, -7});
    int status[2] {};
    for (const SkyMaskMethod method : {kKXSkyMaskMethodSkyModel, kKXSkyMaskMethodPanoptic}) {
        __KXImage* mask = nullptr;
        __KXImage* reflection = nullptr;
        // The comparison serves as an index: the sky model's status goes to slot 0 and the
        // panoptic one's to slot 1, the order in which they are printed and matched.
        status[method == kKXSkyMaskMethodPanoptic]
            = KXCoreMLSegmentSkyMask(photo.get(), method, mask, reflection, 0, nullptr);
        if (mask || reflection)
            std::_Exit(4);
    }
    std::fprintf(stderr, "status %d %d\n", status[0], status[1]);
    std::_Exit(0);
}

/// With the worker running but no archive of either model, each method fails with the job's own status.
[[noreturn]] void skyMaskOfAMissingModel()
{
    if (startEngine() != kKXNoError)
        std::_Exit(3);
    // Archives that earlier tests installed stay in the product's model folder.
    QFile::remove(installedModelArchivePath("VynSegmentSky"));
    // The results of remove() are ignored, as a file that isn't there serves just as well. Both
    // removals come before startup, so the service starts with neither archive installed.
    QFile::remove(installedModelArchivePath(CFStringToQString(KXPanopticSegmenter::kKXPanopticSegmenterModelID)));
    if (KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false)
        != kKXNoError)
        std::_Exit(3);
    printSkyMaskStatuses();
}

/// Asks for a sky mask by each method once the inference service has been started and shut down.
[[noreturn]] void skyMaskAfterTheServiceStopped()
{
    if (startEngine() != kKXNoError)
        std::_Exit(3);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    // Both calls have to succeed. A service that never ran is a different case with its own
    // status, 1025, where a stopped one gives 1007.
    if (service.startup(KXProductGetProduct(kKXProductPriskLayers), false) != kKXNoError
        || service.shutdown() != kKXNoError)
        std::_Exit(3);
    printSkyMaskStatuses();
}

/// Asks for a sky mask from a sky model whose evidence is one row of eight columns (sky on the left half), or one
/// column of eight rows (sky on the top half), over a photo that changes only along that line, and says whether the
/// mask is alike across it too.
[[noreturn]] void skyMaskFromOneLineOfEvidence(bool oneColumn)
{
    if (startEngine() != kKXNoError
        || KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false)
               != kKXNoError)
        std::_Exit(3);
    QTemporaryDir folder;
    constexpr int kSamples = 8;
    std::vector<float> evidence(4 * kSamples, 0.0f);
    // The evidence is stored channel by channel, eight samples each. Samples 0 to 3 mark channel 1
    // (sky) and samples 4 to 7 mark channel 0 (other): i = 2 writes evidence[10], i = 6 writes
    // evidence[6]. Channels 2 and 3 stay 0.
    for (int i = 0; i < kSamples; ++i)
        evidence[size_t(i < kSamples / 2 ? kSamples + i : i)] = 1.0f;
    // Either shape reads the same 32 floats in the same order, because one of the two picture
    // dimensions is 1.
    const std::vector<int64_t> shape
        = oneColumn ? std::vector<int64_t> {1, 4, kSamples, 1} : std::vector<int64_t> {1, 4, 1, kSamples};
    // The output is constant, so a difference across the line can't come from the model.
    registerModelArchive(writeModelArchive(
        folder.path(), "VynSegmentSky", kOneOnnxModelManifest,
        OnnxWriter::constants("input",
                              {{1}, {3}, {KXCoreMLModelSegmentSky::kHeight}, {KXCoreMLModelSegmentSky::kWidth}},
                              {{"output", shape, evidence}})));
    constexpr int kLineWidth = 64;
    constexpr int kLineHeight = 48;
    const KXImagePtr photo = KXImageMake({0, 0, kLineWidth, kLineHeight}, 16, 3);
    for (int y = 0; y < kLineHeight; ++y)
        for (int x = 0; x < kLineWidth; ++x) {
            const int along = oneColumn ? y : x;
            const bool sky = oneColumn ? y < kLineHeight / 2 : x < kLineWidth / 2;
            uint16_t* pixel = photo->pixel<uint16_t>(x, y);
            // Red climbs by 1000 a pixel along the line, to 63 × 1000 = 63000 at most, which still
            // fits 16 bits. Across the line the colours don't change, so the photo gives the mask
            // no reason to vary there.
            pixel[0] = uint16_t(along * 1000);
            pixel[1] = sky ? 20000 : 50000;
            pixel[2] = sky ? 60000 : 10000;
        }
    __KXImage* mask = nullptr;
    __KXImage* reflection = nullptr;
    const int status = KXCoreMLSegmentSkyMask(photo.get(), kKXSkyMaskMethodSkyModel, mask, reflection, 0, nullptr);
    const KXImagePtr sky = KXAdoptC(mask);
    const KXImagePtr water = KXAdoptC(reflection);
    int differing = 0;
    // Without a mask the loop is skipped and the count stays 0, so the printed "made" or "none" is
    // needed to tell that from a good result. For a column model each pixel is compared with the
    // first of its row, for a row model with the top one of its column.
    for (int y = 0; sky && y < kLineHeight; ++y)
        for (int x = 0; x < kLineWidth; ++x)
            differing += sky->pixel<uint8_t>(x, y)[0]
                      != (oneColumn ? sky->pixel<uint8_t>(0, y)[0] : sky->pixel<uint8_t>(x, 0)[0]);
    std::fprintf(stderr, "status %d, mask %s, pixels unlike the first line %d\n", status, sky ? "made" : "none",
                 differing);
    std::_Exit(0);
}

/// Asks for a sky mask from a sky model of three output channels, where the refinement reads four, and says what
/// came back.
[[noreturn]] void skyMaskOfThreeChannels()
{
    if (startEngine() != kKXNoError
        || KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false)
               != kKXNoError)
        std::_Exit(3);
    QTemporaryDir folder;
    // Nine weights make three outputs of three inputs, with the same green and blue evidence as
    // the four-channel model.
    const std::vector<float> weights {0, 1, 0, 0, 0, 1, 0, 0, 0};
    registerModelArchive(writeModelArchive(
        folder.path(), "VynSegmentSky", kOneOnnxModelManifest,
        OnnxWriter::pointwise(3, 3, weights, {0, 0, -10},
                              {{KXCoreMLModelSegmentSky::kHeight}, {KXCoreMLModelSegmentSky::kWidth}})));
    const KXImagePtr photo = skyPhoto();
    __KXImage* mask = nullptr;
    __KXImage* reflection = nullptr;
    const int status = KXCoreMLSegmentSkyMask(photo.get(), kKXSkyMaskMethodSkyModel, mask, reflection, 0, nullptr);
    std::fprintf(stderr, "status %d, mask %s\n", status, mask ? "made" : "none");
    std::_Exit(0);
}

TEST(AISkyDeathTest, EvidenceOfOneRowIsReadWithinItself)
{
    // The threadsafe style runs the test binary anew for the child, so no service or thread
    // started by another test is present in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool oneColumn : {false, true})
        EXPECT_EXIT(skyMaskFromOneLineOfEvidence(oneColumn), testing::ExitedWithCode(0),
                    "status 0, mask made, pixels unlike the first line 0\n")
            << (oneColumn ? "one column" : "one row");
}

TEST(AISkyDeathTest, EvidenceOfFewerThanFourChannelsIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 although the mask is refused: the refusal is an ordinary status, and
    // a crash would fail the test.
    EXPECT_EXIT(skyMaskOfThreeChannels(), testing::ExitedWithCode(0), "status 1006, mask none");
}

TEST(AISkyModels, TensorsOfAnotherElementTypeOrSizeAreNeitherWrittenNorReadPastTheirEnd)
{
    KXCoreMLModelSegmentSky sky;
    const KXImagePtr input
        = KXImageMake({0, 0, KXCoreMLModelSegmentSky::kWidth, KXCoreMLModelSegmentSky::kHeight}, 16, 3);
    sky.setInputImage(input.get());
    // The first tensor has the right shape but 2-byte elements, so only half the bytes of 32-bit
    // floats; the second has the right type but 200 rows.
    const std::pair<KXCoreMLShape, KXCoreMLTensorDataType> inputs[] = {
        {{1, 3, KXCoreMLModelSegmentSky::kHeight, KXCoreMLModelSegmentSky::kWidth}, kKXCoreMLTensorFloat16},
        {{1, 3, 200, KXCoreMLModelSegmentSky::kWidth}, kKXCoreMLTensorFloat32},
    };
    for (const auto& [shape, type] : inputs) {
        GuardedTensor tensor(shape, type);
        EXPECT_EQ(sky.inputDataToTensor({}, CFSTR("input"), 0, tensor.tensor), kKXErrSizeMismatch) << shape[2];
    }
    // 1 × 4 × 8 × 8 halves take 512 bytes, where 32-bit floats would take 1024. A refused output
    // must leave no image behind.
    const GuardedTensor halves(KXCoreMLShape {1, 4, 8, 8}, kKXCoreMLTensorFloat16);
    EXPECT_EQ(sky.outputDataFromTensor({}, CFSTR("output"), 0, halves.tensor), kKXErrGeneric);
    EXPECT_EQ(sky.outputImage(), nullptr);

    // The panoptic semantic scores, of halves.
    struct OpenSky : KXPanopticSegmenterSky {
        using KXPanopticSegmenterSky::outputBatchTensors;
        using KXPanopticSegmenterSky::willEvaluate;
    };
    // The using-declarations make both hooks public, so the test can play the job's part itself:
    // image and colour profile first, then willEvaluate, then the outputs.
    const auto segmenter = KXMakeShared<OpenSky>();
    const KXImagePtr photo = KXImageMake({0, 0, 8, 8}, 16, 3);
    segmenter->setInputImage(photo.get());
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    segmenter->setColorProfile(working.get());
    ASSERT_OK(segmenter->willEvaluate({}, nullptr, nullptr));
    // 41 × 8 × 8 halves are 5248 bytes; read as 32-bit floats they would need 10496.
    const GuardedTensor scores(KXCoreMLShape {41, 8, 8}, kKXCoreMLTensorFloat16);
    const KXCoreMLFeatureValue semantic(CFSTR("semantic"), scores.tensor);
    EXPECT_EQ(segmenter->outputBatchTensors({}, &semantic, 1, 0), kKXErrBadData);
}

TEST(AISkyDeathTest, WithoutTheInferenceServiceTheSkyMaskFailsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(skyMaskWithoutTheService(), testing::ExitedWithCode(0), "status 1025");
}

TEST(AISkyDeathTest, AMissingModelFailsWithItsOwnStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(skyMaskOfAMissingModel(), testing::ExitedWithCode(0), "status 1016 1016");
}

TEST(AISkyDeathTest, AfterTheInferenceServiceStoppedTheSkyMaskIsCancelled)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(skyMaskAfterTheServiceStopped(), testing::ExitedWithCode(0), "status 1007 1007");
}

TEST_F(AISkyTest, TheSkyModelFindsTheSkyAtFullResolution)
{
    // An origin away from zero exposes a step that counts pixels from 0 instead of from the
    // image's bounds.
    const KXImagePtr photo = skyPhoto({12, -7});
    __KXImage* mask = nullptr;
    __KXImage* reflection = nullptr;
    ASSERT_OK(KXCoreMLSegmentSkyMask(photo.get(), kKXSkyMaskMethodSkyModel, mask, reflection, 0, nullptr));
    // The call hands over both images; adopting the raw pointers leaves their release to
    // KXImagePtr.
    const KXImagePtr sky = KXAdoptC(mask);
    const KXImagePtr water = KXAdoptC(reflection);
    EXPECT_EQ(photo->bounds(), (_KXRect {12, -7, kWidth, kHeight})) << "the photo's origin is put back";
    ASSERT_EQ(sky->bounds(), photo->bounds());
    ASSERT_EQ(sky->depth(), 8);
    // The band where the model's coarser evidence blends the two is left alone.
    for (int y = 0; y < kHeight; ++y) {
        // Skips rows 76 to 83, four on either side of the boundary.
        if (y >= kSkyRows - 4 && y < kSkyRows + 4)
            continue;
        for (int x = 0; x < kWidth; x += 7)
            ASSERT_EQ(sky->pixel<uint8_t>(12 + x, -7 + y)[0], y < kSkyRows ? 255 : 0) << x << ", " << y;
    }
    float horizon = 0;
    ASSERT_OK(FindHorizon(sky.get(), horizon));
    // A lowest sky row of 79 gives 1 - 79 / 200 = 0.605, and the tolerance allows six rows.
    // Counted from the image's origin of -7 it would be row 72 and give 0.64, which fails.
    EXPECT_NEAR(horizon, 1.0f - float(kSkyRows) / kHeight, 0.03f);
    // No water anywhere; the reflection mask lies at the model's resolution, its origin scaled.
    EXPECT_EQ(water->width(), KXCoreMLModelSegmentSky::kWidth);
    // The unqualified `kWidth` is the photo's 300, the qualified one the model's. Integer division
    // drops the fraction of the scaled origin.
    EXPECT_EQ(water->bounds().x, 12 * KXCoreMLModelSegmentSky::kWidth / kWidth);
    for (int y = 0; y < water->height(); y += 31)
        EXPECT_EQ(water->pixel<uint8_t>(water->bounds().x, water->bounds().y + y)[0], 0) << y;

    // An 8-bit photo isn't taken.
    const KXImagePtr eight = KXImageMake({0, 0, 8, 8}, 8, 3);
    EXPECT_EQ(KXCoreMLSegmentSkyMask(eight.get(), kKXSkyMaskMethodSkyModel, mask, reflection, 0, nullptr),
              kKXErrBadFormat);
    // Before the refused call `mask` still held the address that `sky` owns, so null here shows
    // that the call cleared it.
    EXPECT_EQ(mask, nullptr);
}

TEST_F(AISkyTest, TheSkyMaskIsTheSameFromAGPUAndACPURender)
{
    // Large photos are rendered at half scale and small ones at full scale; an empty rectangle
    // gets the half scale too.
    EXPECT_FLOAT_EQ(KXSkyMask::calcSkyMaskScale({0, 0, 6000, 4000}), 0.5f);
    EXPECT_FLOAT_EQ(KXSkyMask::calcSkyMaskScale({0, 0, 1200, 800}), 1.0f);
    EXPECT_FLOAT_EQ(KXSkyMask::calcSkyMaskScale({0, 0, 0, 0}), 0.5f);
    EXPECT_FLOAT_EQ(KXSkyMask::calcSkyMaskScale({0, 0, 2000, 1872}), 0.5f);

    KXImagePtr masks[2];
    for (const bool gpu : {false, true}) {
        // A new controller for each pass, so comparing `scales` with {1.0f} checks the scale and
        // also that there was just one render.
        SkyCtrlr ctrlr;
        ctrlr.gpu = gpu;
        KXSkyMask sky;
        ASSERT_OK(sky.initialize(&ctrlr, kKXSkyMaskMethodSkyModel, false, nullptr));
        EXPECT_EQ(sky.subjectKey(), "aimodel-sky_mask-0");
        ASSERT_OK(sky.makePixels());
        ASSERT_TRUE(sky.mask());
        EXPECT_EQ(ctrlr.scales, std::vector<float> {1.0f});
        EXPECT_FLOAT_EQ(sky.cachedPixelsMag(), 1.0f);
        // Indexed by bool: the CPU mask comes first, the GPU one second. The pointer keeps the
        // mask after `sky` is gone.
        masks[gpu] = sky.mask();
    }
    ASSERT_EQ(masks[0]->bounds(), masks[1]->bounds());
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differing += masks[0]->pixel<uint8_t>(x, y)[0] != masks[1]->pixel<uint8_t>(x, y)[0];
    EXPECT_EQ(differing, 0);
    // Two black masks would agree as well, so one sky pixel and one ground pixel are checked for
    // their content.
    EXPECT_EQ(masks[0]->pixel<uint8_t>(150, 10)[0], 255);
    EXPECT_EQ(masks[0]->pixel<uint8_t>(150, 190)[0], 0);

    KXSkyMask none;
    EXPECT_EQ(none.initialize(nullptr, kKXSkyMaskMethodSkyModel, false, nullptr), kKXErrBadData);
}

TEST(AISkyMask, RefusesWhatItCannotTake)
{
    // A mask that was never given its controller has no photo to render, and none to make a bundle of; without the
    // photo settings cache there is nowhere to look one up, copy or turn it.
    IKXPhotoSettingsCache* const shared = IKXPhotoSettingsCache::instance();
    // The instance is shared by the whole process, so it has to be put back for the tests that
    // follow.
    IKXPhotoSettingsCache::setInstance(nullptr);
    // A shared_ptr built with a deleter runs it even for a null pointer, so this works as a scope
    // guard: the cache returns also when ASSERT_OK leaves the test early.
    const std::shared_ptr<void> restore(nullptr, [shared](void*) { IKXPhotoSettingsCache::setInstance(shared); });
    KXSkyMask unset;
    // With both controller and cache absent, makePixels and createSkyBundle report the missing
    // controller, makeUnique and rotate the missing cache.
    EXPECT_EQ(unset.makePixels(), kKXErrNoObject);
    KXCoreStackBundle* bundle = nullptr;
    EXPECT_EQ(unset.createSkyBundle(bundle), kKXErrNoObject);
    EXPECT_EQ(bundle, nullptr);
    EXPECT_EQ(unset.makeUnique(QStringLiteral("sky-photo"), QStringLiteral("copy")), kKXErrNotReady);
    EXPECT_EQ(unset.rotate(KXCoreRotateParams()), kKXErrNotReady);
    SkyCtrlr ctrlr;
    KXSkyMask cached;
    // The third argument, false in the render test, is true here: the mask then relies on the
    // settings cache, and makePixels fails although the controller has a photo to give.
    ASSERT_OK(cached.initialize(&ctrlr, kKXSkyMaskMethodSkyModel, true, nullptr));
    EXPECT_EQ(cached.makePixels(), kKXErrNotReady);
    EXPECT_FALSE(cached.mask());
}
