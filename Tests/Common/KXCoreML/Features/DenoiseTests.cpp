#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageCFA.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoise.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseOutput.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseSource.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawFilter.h"
#include "Platform/Rawlix/KXRawSensorInfo.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <latch>
#include <thread>

namespace {

/// A manifest of a denoise model of `version` for `pattern` data.
QByteArray denoiseManifest(const char* pattern, int version)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
<key>problems</key><dict><key>denoise</key><dict><key>version</key><integer>)"
         + QByteArray::number(version) + "</integer><key>pattern</key><string>" + pattern
         + "</string><key>detail_weight</key><real>0.5</real></dict></dict></dict></plist>";
}

std::vector<KXCoreMLDenoiseMethod> rgbMethod(KXCoreMLDenoiseID denoise)
{
    KXCoreMLDenoiseModelEntry entry;
    entry.modelID = KXString("Model");
    return {{denoise, kKXCoreMLDeblurIDNone, {entry}}};
}

KXCoreMLDenoiseParams paramsFor(KXCoreMLDenoiseID denoise)
{
    KXCoreMLDenoiseParams params;
    params.denoiseID = denoise;
    params.deblurID = kKXCoreMLDeblurIDNone;
    return params;
}

/// A decoded synthetic RAW photo: its RAW data and its demosaiced chroma pixels, as the stack holds them.
struct RawPhoto {
    KXSharedPtrCpp<IKXRawlixData> data;
    KXDocRawDataPtr rawData;
    KXImagePtr chroma;
    KXSharedPtrCpp<KXCorePixelPair> pixels;

    void load(const QString& path, int width, int height, SyntheticDNG::Scene scene = {}, QByteArray pattern = "RGGB")
    {
        SyntheticDNG dng;
        dng.pattern = pattern;
        dng.width = width;
        dng.height = height;
        dng.noise = scene ? 0 : 0.02f;
        dng.scene = scene;
        ASSERT_TRUE(dng.write(path));
        ASSERT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()));
        ASSERT_TRUE(data->rawSource());
        rawData = KXDocRawDataCreate(data);
        chroma = KXImageMake({0, 0, width, height}, 16, 3);
        ASSERT_OK(KXRawlixConvertCFAToChroma(data, nullptr, 2, nullptr, chroma));
        pixels = KXMakeShared<KXCorePixelPair>(chroma.get(), nullptr);
    }
};

class Denoise : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        const std::vector<OnnxWriter::Dim> shape {{1}, {3}, {512}, {512}};
        registerModelArchive(writeModelArchive(sFolder->path(), "DenoiseChroma", denoiseManifest("rgb", 7),
                                               OnnxWriter::identityNamed("lq_chroma", "hq_chroma", shape)));
        registerModelArchive(writeModelArchive(sFolder->path(), "DenoiseLinear", denoiseManifest("rgb", 6),
                                               OnnxWriter::identityNamed("lq_linear", "hq_linear", shape)));
        sPhoto = new RawPhoto;
        sPhoto->load(sFolder->filePath("photo.dng"), 1000, 700);
        // Greys, which stay inside the unit range in camera and in ProPhoto values.
        // Whole tiles: with the tiles one site before the mosaic, the last column and row fall into one more tile.
        sExact = new RawPhoto;
        sExact->load(sFolder->filePath("exact.dng"), 904, 452);
        // A sensor whose red site is not the first: tiles start one site before the mosaic.
        sShifted = new RawPhoto;
        sShifted->load(sFolder->filePath("shifted.dng"), 1000, 700, {}, "GBRG");
        // As tall as two tiles: the tiles moved up one site need a third row for its last row of sites.
        sShiftedTall = new RawPhoto;
        sShiftedTall->load(sFolder->filePath("shifted-tall.dng"), 600, 904, {}, "GBRG");
        sGreys = new RawPhoto;
        sGreys->load(sFolder->filePath("greys.dng"), 1000, 700, [](int x, int y) {
            const float level = 0.05f + 0.35f * float(x + y) / 1700.0f;
            return _KXVec3F {level, level, level};
        });
    }
    static void TearDownTestSuite()
    {
        delete std::exchange(sGreys, nullptr);
        delete std::exchange(sExact, nullptr);
        delete std::exchange(sShifted, nullptr);
        delete std::exchange(sShiftedTall, nullptr);
        delete std::exchange(sPhoto, nullptr);
        delete std::exchange(sFolder, nullptr);
    }

    static KXSharedPtrCpp<KXCoreMLDenoiseSource> newSource(RawPhoto* photo = sPhoto)
    {
        auto source = KXMakeShared<KXCoreMLDenoiseSource>();
        EXPECT_OK(source->initialize(photo->pixels, photo->rawData, nullptr, kKXMetaDataOrientationNormal));
        return source;
    }

    static inline QTemporaryDir* sFolder = nullptr;
    static inline RawPhoto* sPhoto = nullptr;
    static inline RawPhoto* sGreys = nullptr;
    static inline RawPhoto* sExact = nullptr;
    static inline RawPhoto* sShifted = nullptr;
    static inline RawPhoto* sShiftedTall = nullptr;
};

/// Cancels a progress object once its stage has counted `after` steps.
int cancelAfter(__KXProgress* progress, KXProgressCmdType command, void* after)
{
    if (command == kKXProgressCmdUpdateStage && KXProgressGetStageValue(progress) >= *static_cast<int64_t*>(after))
        KXProgressSetCancel(progress, true);
    return kKXNoError;
}

int maxDifference(__KXImage* a, __KXImage* b)
{
    int worst = 0;
    const _KXRect bounds = KXImageGetBounds(a);
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        const uint16_t* ra = a->row<uint16_t>(y);
        const uint16_t* rb = b->row<uint16_t>(y);
        for (int i = 0; i < bounds.width * 3; ++i)
            worst = std::max(worst, std::abs(int(ra[i]) - int(rb[i])));
    }
    return worst;
}

} // namespace

TEST_F(Denoise, AMosaicSourceTakesTheBayerPhaseAndTheCameraProfile)
{
    const auto source = newSource();
    EXPECT_EQ(source->pattern(), kKXCFAPatternBayer);
    EXPECT_EQ(source->bounds(), (_KXRect {0, 0, 1000, 700}));
    ASSERT_OK(source->prepare(3, nullptr));
    EXPECT_EQ(KXImageGetBounds(source->cfaImage()), (_KXRect {0, 0, 1000, 700}));
    // A Bayer mosaic's tiles start one site before it across and down, whatever the sensor's phase.
    EXPECT_EQ(source->patternOffsetX(), -1);
    EXPECT_EQ(source->patternOffsetY(), -1);
    // Read in bands by three threads, the mosaic is the one that one thread reads at once.
    const auto serial = newSource();
    ASSERT_OK(serial->prepare(1, nullptr));
    ASSERT_EQ(KXImageGetBounds(serial->cfaImage()), KXImageGetBounds(source->cfaImage()));
    for (int y = 0; y < 700; ++y)
        ASSERT_EQ(std::memcmp(serial->cfaImage()->row<uint16_t>(y), source->cfaImage()->row<uint16_t>(y), 2000), 0)
            << y;
    // A second prepare returns at once.
    EXPECT_OK(source->prepare(3, nullptr));
    // The two matrices undo each other and the output's rows sum to 1.
    const auto& in = source->inputMatrix();
    const auto& out = source->outputMatrix();
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(out[size_t(3 * r)] + out[size_t(3 * r + 1)] + out[size_t(3 * r + 2)], 1.0f, 1e-5f);
        for (int c = 0; c < 3; ++c) {
            float product = 0;
            for (int k = 0; k < 3; ++k)
                product += out[size_t(3 * r + k)] * in[size_t(3 * k + c)];
            EXPECT_NEAR(product, r == c ? 1.0f : 0.0f, 1e-4f) << r << "," << c;
        }
        EXPECT_NEAR(source->inputScale()[size_t(r)] * source->outputScale()[size_t(r)], 1.0f, 1e-5f);
    }
}

TEST_F(Denoise, TilesAreCountedFromTheRawOriginAndCutToThePhoto)
{
    const auto source = newSource();
    const auto methods = rgbMethod(3);
    std::vector<KXCoreMLDenoiseTile> tiles;
    ASSERT_OK(KXCoreMLDenoise::tilesInRect(methods, source, paramsFor(3), {0, 0, 1000, 700}, tiles));
    EXPECT_EQ(tiles, (std::vector<KXCoreMLDenoiseTile> {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
    ASSERT_OK(KXCoreMLDenoise::tilesInRect(methods, source, paramsFor(3), {-300, -300, 400, 400}, tiles));
    EXPECT_EQ(tiles, (std::vector<KXCoreMLDenoiseTile> {{0, 0}}));
    // A Bayer mosaic's tiles are written one site up and to the left, from before the mosaic is built: the first
    // tile's width of pixels takes the next tile too, which writes its last column.
    ASSERT_OK(KXCoreMLDenoise::tilesInRect(methods, source, paramsFor(3), {0, 0, 452, 1}, tiles));
    EXPECT_EQ(tiles, (std::vector<KXCoreMLDenoiseTile> {{0, 0}, {0, 1}}));
    // A region outside the photo cuts to nothing, which the first tile covers.
    ASSERT_OK(KXCoreMLDenoise::tilesInRect(methods, source, paramsFor(3), {2000, 2000, 100, 100}, tiles));
    EXPECT_EQ(tiles, (std::vector<KXCoreMLDenoiseTile> {{0, 0}}));
    // A method that no model carries is said so, with no tiles.
    tiles = {{5, 5}};
    EXPECT_EQ(KXCoreMLDenoise::tilesInRect(methods, source, paramsFor(4), {0, 0, 1000, 700}, tiles), kKXErrNotFound);
    EXPECT_TRUE(tiles.empty());

    KXCoreMLDenoise provider;
    KXString modelID;
    ASSERT_OK(provider.initialize(methods, source, paramsFor(3), {{0, 0}, {1, 2}}, nullptr, modelID));
    EXPECT_EQ(modelID, KXString("Model"));
    EXPECT_EQ(provider.inputRectForTile(0), (_KXRect {-30, -30, 512, 512}));
    EXPECT_EQ(provider.outputRectForTile(1), (_KXRect {904, 452, 96, 248}));
    KXCoreMLDenoise empty;
    EXPECT_EQ(empty.batchCount(), 0);
}

// What the provider would read through a null or past its tiles with is refused.
TEST_F(Denoise, TheProviderRefusesANullSourceATilePastItsListAndAProgressWithoutIt)
{
    const auto source = newSource();
    const auto methods = rgbMethod(3);
    KXCoreMLDenoise provider;
    KXString modelID;
    ASSERT_OK(provider.initialize(methods, source, paramsFor(3), {{0, 0}, {1, 2}}, nullptr, modelID));
    KXCoreMLDenoise sourceless;
    ASSERT_OK(sourceless.initialize(methods, source, paramsFor(3), {{0, 0}}, nullptr, modelID));
    sourceless.setSource(nullptr);
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetCB(progress, &KXCoreMLDenoise::forwardProgress, nullptr);
    const int64_t far = int64_t(1) << 40;
    const struct {
        const char* input;
        std::function<bool()> refused;
    } rows[] {
        {"tiles of no source",
         [&] {
             std::vector<KXCoreMLDenoiseTile> tiles {{5, 5}};
             return KXCoreMLDenoise::tilesInRect(methods, nullptr, paramsFor(3), {0, 0, 1000, 700}, tiles)
                     == kKXErrBadParam
                 && tiles.empty();
         }},
        {"a job of no source",
         [&] {
             KXCoreMLDenoise fresh;
             return fresh.initialize(methods, nullptr, paramsFor(3), {{0, 0}}, nullptr, modelID) == kKXErrBadParam;
         }},
        {"the input of a tile before the list", [&] { return provider.inputRectForTile(-far) == _KXRect {}; }},
        {"the input of a tile far past the list", [&] { return provider.inputRectForTile(far) == _KXRect {}; }},
        {"the output of a tile before the list", [&] { return provider.outputRectForTile(-far) == _KXRect {}; }},
        {"the output of a tile far past the list", [&] { return provider.outputRectForTile(far) == _KXRect {}; }},
        {"the output of a tile once the source is gone", [&] { return sourceless.outputRectForTile(0) == _KXRect {}; }},
        {"a progress update of no provider",
         [&] { return KXCoreMLDenoise::forwardProgress(progress, kKXProgressCmdUpdateStage) == kKXNoError; }},
    };
    for (const auto& row : rows) {
        const LogCapture log;
        EXPECT_TRUE(row.refused()) << row.input;
    }
}

// The job's progress reports into the adjustment's. A cancel that the adjustment asks for between two of the job's
// updates ends the job at the next one and stays asked for; one that the job asks for reaches the adjustment.
TEST_F(Denoise, ACancelReachesTheJobFromItsAdjustmentBetweenUpdatesAndTheAdjustmentFromTheJob)
{
    const auto source = newSource();
    const auto methods = rgbMethod(3);
    KXCoreMLDenoise provider;
    KXString modelID;
    ASSERT_OK(provider.initialize(methods, source, paramsFor(3), {{0, 0}}, nullptr, modelID));
    const KXSharedPtrC<__KXProgress> adjustment = KXProgressCreate();
    provider.setForwardProgress(adjustment);
    const KXSharedPtrC<__KXProgress> job = KXProgressCreate();
    KXProgressSetCB(job, &KXCoreMLDenoise::forwardProgress, &provider);
    KXProgressSetStages(job, 2);
    KXProgressSetStage(job, 1);

    ASSERT_OK(KXProgressDoProgressUpdateStage(job, 1));
    EXPECT_EQ(KXProgressGetStage(adjustment), 1);
    EXPECT_EQ(KXProgressGetStageValue(adjustment), 1);
    KXProgressSetCancel(adjustment, true);
    EXPECT_EQ(KXProgressDoProgressUpdateStage(job, 2), kKXErrCancelled);
    EXPECT_EQ(KXProgressGetStageValue(adjustment), 2);
    EXPECT_TRUE(KXProgressGetCancel(adjustment));
    EXPECT_EQ(KXProgressDoProgressUpdateStage(job, 3), kKXErrCancelled);
    EXPECT_TRUE(KXProgressGetCancel(adjustment));

    const KXSharedPtrC<__KXProgress> other = KXProgressCreate();
    provider.setForwardProgress(other);
    KXProgressSetCancel(job, true);
    EXPECT_EQ(KXProgressDoProgressUpdateStage(job, 4), kKXErrCancelled);
    EXPECT_TRUE(KXProgressGetCancel(other));
}

TEST(DenoisePacking, HalfFloatsRoundHalfAwayFromZero)
{
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {65504.0f, 0x7BFF},
        {std::ldexp(1.0f, -26), 0x0000},        // below 2^-25: nothing
        {std::ldexp(1.0f, -24), 0x0001},        // the smallest subnormal
        {std::ldexp(1.0f, -14), 0x0400},        // the smallest normal
        {1.0f + std::ldexp(1.0f, -11), 0x3C01}, // half-way between two halves: away from zero
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KXCoreMLDenoise::floatToHalf(c.value), c.half) << c.value;
        if (c.half)
            EXPECT_EQ(KXCoreMLDenoise::floatToHalf(KXCoreMLDenoise::halfToFloat(c.half)), c.half);
    }
    EXPECT_EQ(KXCoreMLDenoise::halfToFloat(0x0001), std::ldexp(1.0f, -24));
}

TEST_F(Denoise, TensorsOfOtherLayoutsOrTypesAreRefused)
{
    const auto source = newSource();
    ASSERT_OK(source->prepare(1, nullptr));
    const auto methods = rgbMethod(3);
    KXCoreMLDenoise provider;
    KXString modelID;
    ASSERT_OK(provider.initialize(methods, source, paramsFor(3), {{0, 0}}, nullptr, modelID));
    struct Case {
        const char* name;
        KXCoreMLShape shape;
        KXCoreMLTensorDataType type;
        int status;
    };
    const Case cases[] {
        {"lq_chroma", {1, 3, 512, 512}, kKXCoreMLTensorFloat32, kKXNoError},
        {"lq_chroma", {1, 3, 512, 512}, kKXCoreMLTensorFloat16, kKXNoError},
        {"lq_chroma", {1, 4, 512, 512}, kKXCoreMLTensorFloat32, kKXErrBadFormat}, // more channels than it packs
        {"lq_chroma", {1, 3, 600, 512}, kKXCoreMLTensorFloat32, kKXErrBadFormat}, // rows past the tile
        {"lq_chroma", {1, 3, 512, 512}, kKXCoreMLTensorInt16, kKXErrBadFormat},   // half the bytes of its floats
        {"lq_raw", {1, 4, 256, 256}, kKXCoreMLTensorFloat32, kKXNoError},
        {"lq_raw", {1, 9, 256, 256}, kKXCoreMLTensorFloat32, kKXErrBadFormat},
        {"noise_reduction", {1, 3, 1, 1}, kKXCoreMLTensorFloat32, kKXNoError},
        {"noise_reduction", {1, 2, 1, 1}, kKXCoreMLTensorFloat32, kKXErrBadFormat},
        {"shot_noise", {1, 4, 1, 1}, kKXCoreMLTensorFloat32, kKXNoError}, // red, green, green, blue
        {"shot_noise", {1, 3, 1, 1}, kKXCoreMLTensorFloat32, kKXErrBadFormat},
        {"mystery", {1, 3, 1, 1}, kKXCoreMLTensorFloat32, kKXErrGeneric},
    };
    for (const Case& c : cases) {
        KXCoreMLTensor tensor(c.shape, c.type);
        EXPECT_EQ(provider.inputDataToTensor({}, CFString::make(QString::fromLatin1(c.name)).get(), 0, tensor),
                  c.status)
            << c.name << " " << c.shape.size();
    }
    // The output side reads the tile's centre, 30 + 452 rows and columns deep, and three channels for the linear
    // output; it writes no more channels than the photo has planes.
    const KXImagePtr colour = KXImageMake({0, 0, 1000, 700}, 16, 3);
    const KXImagePtr grey = KXImageMake({0, 0, 1000, 700}, 16, 1);
    struct OutputCase {
        const char* name;
        KXCoreMLShape shape;
        __KXImage* image;
        int status;
    };
    const OutputCase outputs[] {
        {"hq_chroma", {1, 3, 482, 482}, colour.get(), kKXNoError},
        {"hq_chroma", {1, 3, 481, 512}, colour.get(), kKXErrBadFormat},
        {"hq_chroma", {1, 3, 512, 481}, colour.get(), kKXErrBadFormat},
        {"hq_linear", {1, 3, 512, 512}, colour.get(), kKXNoError},
        {"hq_linear", {1, 2, 512, 512}, colour.get(), kKXErrBadFormat},
        {"hq_linear", {1, 3, 512, 512}, grey.get(), kKXErrBadFormat},
        {"hq_chroma", {1, 3, 512, 512}, grey.get(), kKXNoError},
    };
    for (const OutputCase& c : outputs) {
        KXCoreMLTensor tensor(c.shape, kKXCoreMLTensorFloat32);
        std::fill_n(tensor.data<float>(), c.shape[0] * c.shape[1] * c.shape[2] * c.shape[3], 0.5f);
        provider.setOutputImage(c.image);
        EXPECT_EQ(provider.outputDataFromTensor({}, CFString::make(QString::fromLatin1(c.name)).get(), 0, tensor),
                  c.status)
            << c.name << " " << c.shape[1] << "x" << c.shape[2] << "x" << c.shape[3];
    }
    // Three channels into a one-plane photo touch the tile's own samples only.
    const _KXRect tile
        = KXRectIntersect({source->patternOffsetX(), source->patternOffsetY(), 452, 452}, source->bounds());
    for (int32_t y = 0; y < 700; ++y) {
        const uint16_t* row = grey->row<uint16_t>(y);
        for (int32_t x = 0; x < 1000; ++x) {
            const bool inside = y >= tile.y && y < tile.y + tile.height && x >= tile.x && x < tile.x + tile.width;
            ASSERT_EQ(row[x] != 0, inside) << x << ", " << y;
        }
    }
    // Control values land in every item of the batch, also past the last tile.
    KXCoreMLTensor detail({2, 3, 1, 1}, kKXCoreMLTensorFloat32);
    ASSERT_OK(provider.inputDataToTensor({}, CFSTR("noise_detail"), 0, detail));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(detail.data<float>()[i], 1.0f);
    // Tile (0, 0) reads from (-31, -31), its margin before the site one before the mosaic: the image repeats there.
    KXCoreMLTensor chroma({1, 3, 512, 512}, kKXCoreMLTensorFloat16);
    ASSERT_OK(provider.inputDataToTensor({}, CFSTR("lq_chroma"), 0, chroma));
    const uint16_t wrapped = sPhoto->chroma->row<uint16_t>(700 - 31)[3 * (1000 - 31)];
    EXPECT_EQ(chroma.data<uint16_t>()[0], KXCoreMLDenoise::floatToHalf(wrapped * 1.5259022e-5f));
}

TEST_F(Denoise, ARawPhotoThroughAnIdentityModelComesBackWithinOneLevel)
{
    // The chroma model reads the pixels as they are; the linear one through the camera's profile and back, which
    // clamps colours outside ProPhoto RGB, so it gets greys.
    const std::pair<KXCoreMLDenoiseID, RawPhoto*> cases[] {
        {7, sPhoto}, {7, sExact}, {7, sShifted}, {7, sShiftedTall}, {6, sGreys}};
    for (const auto& [method, photo] : cases) {
        SCOPED_TRACE(method == 7 ? "chroma" : "linear");
        SCOPED_TRACE(KXImageGetWidth(photo->chroma));
        const auto source = newSource(photo);
        SCOPED_TRACE(source->patternOffsetY());
        const _KXRectF whole = KXRectToKXRectF(source->bounds());
        const auto output = KXMakeShared<KXCoreMLDenoiseOutput>();
        KXCoreMLInferenceJob job;
        KXSharedPtrC<__KXImage> image;
        uint64_t version = 0;
        ASSERT_TRUE(output->prepareJob(source, paramsFor(method), whole, {}, job, image, version, true));
        EXPECT_FALSE(image);
        // The output starts as the source; blanked, it shows that every tile is written, edges included.
        ASSERT_OK(source->prepare(1, nullptr));
        KXSharedPtrC<__KXImage> blank;
        ASSERT_OK(output->outputImageCopy(source, blank));
        ASSERT_OK(KXImageFill(blank, 0));
        job.setMaxThreads(2);
        ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
        output->imageCopy(image, version);
        ASSERT_TRUE(image);
        EXPECT_EQ(version, 1u);
        EXPECT_TRUE(output->pendingTiles().empty());
        EXPECT_EQ(KXImageGetBounds(image), KXImageGetBounds(photo->chroma));
        EXPECT_LE(maxDifference(image, photo->chroma), 1);
        // The same settings and region again: every tile is taken.
        KXCoreMLInferenceJob again;
        EXPECT_FALSE(
            output->prepareJob(source, paramsFor(method), {0, 0, 1000, 700}, {}, again, image, version, false));
        EXPECT_EQ(version, 1u);
    }
}

TEST_F(Denoise, ACancelledJobsTilesComeBackAndTheNextJobTakesExactlyThose)
{
    const auto source = newSource();
    const auto output = KXMakeShared<KXCoreMLDenoiseOutput>();
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    int64_t after = 2;
    KXProgressAddCB(progress, &cancelAfter, &after);
    KXCoreMLInferenceJob job;
    KXSharedPtrC<__KXImage> image;
    uint64_t version = 0;
    // The first row of tiles only.
    ASSERT_TRUE(output->prepareJob(source, paramsFor(7), {0, 0, 1000, 400}, progress, job, image, version, true));
    const auto* first = dynamic_cast<KXCoreMLDenoise*>(job.provider());
    ASSERT_TRUE(first);
    const std::vector<KXCoreMLDenoiseTile> cancelled = first->tiles();
    EXPECT_EQ(cancelled, (std::vector<KXCoreMLDenoiseTile> {{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(output->pendingTiles().size(), 3u);
    EXPECT_EQ(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job), kKXErrCancelled);
    EXPECT_TRUE(KXProgressGetCancel(progress));
    EXPECT_EQ(output->version(), 0u);
    EXPECT_EQ(output->pendingTiles().size(), 6u);

    KXProgressRemoveCB(progress, &cancelAfter, &after);
    KXProgressSetCancel(progress, false);
    KXCoreMLInferenceJob next;
    ASSERT_TRUE(output->prepareJob(source, paramsFor(7), {0, 0, 1000, 400}, progress, next, image, version, false));
    const auto* second = dynamic_cast<KXCoreMLDenoise*>(next.provider());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->tiles(), cancelled);
    EXPECT_EQ(next.jobTypeID(), job.jobTypeID());
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(next));
    EXPECT_EQ(output->version(), 1u);
    EXPECT_EQ(output->pendingTiles().size(), 3u);
}

// The workers of one job ask for the output at once: they all get the one image that the bundle reads, so that no
// worker writes its tiles into a copy that is then dropped.
TEST_F(Denoise, WorkersAskingAtOnceShareTheOneOutputImage)
{
    const auto source = newSource();
    ASSERT_OK(source->prepare(1, nullptr));
    for (int round = 0; round < 4; ++round) {
        const auto output = KXMakeShared<KXCoreMLDenoiseOutput>();
        constexpr int kWorkers = 4;
        std::latch start(kWorkers);
        std::array<KXSharedPtrC<__KXImage>, kWorkers> images;
        std::vector<std::thread> workers;
        for (int i = 0; i < kWorkers; ++i) {
            workers.emplace_back([&, i] {
                start.arrive_and_wait();
                EXPECT_OK(output->outputImageCopy(source.get(), images[size_t(i)]));
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        KXSharedPtrC<__KXImage> stored;
        uint64_t version = 0;
        output->imageCopy(stored, version);
        ASSERT_TRUE(stored);
        for (const auto& image : images)
            EXPECT_EQ(image.get(), stored.get()) << "round " << round;
    }
}

TEST_F(Denoise, EachGenerationCountsOnlyItsOwnJobs)
{
    const auto source = newSource();
    const auto output = KXMakeShared<KXCoreMLDenoiseOutput>();
    KXCoreMLInferenceJob job;
    KXSharedPtrC<__KXImage> image;
    uint64_t version = 0;
    ASSERT_TRUE(output->prepareJob(source, paramsFor(7), {0, 0, 100, 100}, {}, job, image, version, false));
    const uint64_t firstGeneration = output->jobTypeID();
    const auto* provider = dynamic_cast<KXCoreMLDenoise*>(job.provider());
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->detailWeight(), 0.5f);

    // Amounts within 0.001 are the same settings; 0.002 is a new generation.
    KXCoreMLDenoiseParams near = paramsFor(7);
    near.noiseLumaAmount += 0.0005f;
    KXCoreMLInferenceJob none;
    EXPECT_FALSE(output->prepareJob(source, near, {0, 0, 100, 100}, {}, none, image, version, false));
    EXPECT_EQ(output->jobTypeID(), firstGeneration);
    KXCoreMLDenoiseParams far = paramsFor(7);
    far.noiseLumaAmount += 0.002f;
    KXCoreMLInferenceJob newer;
    EXPECT_TRUE(output->prepareJob(source, far, {0, 0, 100, 100}, {}, newer, image, version, false));
    EXPECT_NE(output->jobTypeID(), firstGeneration);

    // A retile with the same settings is a new generation too; a job is told by its settings alone.
    const uint64_t secondGeneration = output->jobTypeID();
    KXCoreMLInferenceJob retiled;
    EXPECT_TRUE(output->prepareJob(source, far, {0, 0, 100, 100}, {}, retiled, image, version, true));
    EXPECT_NE(output->jobTypeID(), secondGeneration);
    output->finishJob(near, {{0, 0}}, kKXNoError);
    EXPECT_EQ(output->version(), 0u) << "a job of other settings changes nothing";
    output->finishJob(far, {{0, 0}}, kKXErrCancelled);
    EXPECT_EQ(output->pendingTiles().count({0, 0}), 1u);
    output->finishJob(far, {{0, 0}}, kKXNoError);
    EXPECT_EQ(output->version(), 1u);

    EXPECT_EQ(output->outputImageCopy(nullptr, image), kKXErrNoObject);
    EXPECT_FALSE(image);
}

TEST(DenoiseSource, WithoutRawDataThereIsNothingToRead)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 8, 8}, 16, 3);
    const auto pair = KXMakeShared<KXCorePixelPair>(pixels.get(), nullptr);
    const auto source = KXMakeShared<KXCoreMLDenoiseSource>();
    EXPECT_EQ(source->initialize(pair, nullptr, nullptr, kKXMetaDataOrientationNormal), kKXErrNotFound);
    EXPECT_EQ(source->initialize(nullptr, nullptr, nullptr, kKXMetaDataOrientationNormal), kKXErrBadParam);
}

class DenoiseSourceTest {
public:
    static int profile(KXCoreMLDenoiseSource& source, const KXRawSensorInfo& info)
    {
        return source.loadRawProfile(info);
    }
    static int mosaic(KXCoreMLDenoiseSource& source, KXRawFilter* filter, uint64_t threads,
                      _KXRect bounds = {0, 0, 64, 48}, KXCFAImageInfoPattern pattern = kKXCFAPatternBayer)
    {
        source.mBounds = bounds;
        source.mPattern = pattern;
        return source.buildCFAImage(filter, nullptr, threads);
    }
};

namespace {

/// A mosaic stage that gives nothing, as one does after a cancel.
class EmptyStage final : public KXRawFilter {
public:
    void* rect(int, int, int, int) override { return nullptr; }
};

} // namespace

TEST(DenoiseSource, AProfileThatCantBeInvertedOrAnEmptyMosaicIsAFailure)
{
    KXCoreMLDenoiseSource source;
    KXRawSensorInfo identity;
    identity.identity = true;
    identity.noise = {1, 2, 3, 4, 5, 6};
    ASSERT_OK(DenoiseSourceTest::profile(source, identity));
    EXPECT_EQ(source.inputScale()[1], 1.5259022e-5f);
    EXPECT_EQ(source.outputScale()[2], 65535.0f);
    EXPECT_EQ(source.inputMatrix(), (std::array<float, 9> {1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(source.readNoise()[2], 6.0f);

    // A white balance of 0 would make every output of its channel infinite.
    KXRawSensorInfo camera;
    camera.identity = false;
    camera.multipliers = {2, 0, 1.5f};
    EXPECT_EQ(DenoiseSourceTest::profile(source, camera), kKXErrBadData);

    // Mosaics that can't be built leave none: a stage that gives no pixels, on one thread and on several; more
    // threads than rows of sites, whose bands of no rows would never reach the bottom; a photo of no pixels.
    struct Case {
        const char* what;
        KXSharedPtrCpp<KXRawFilter> stage;
        uint64_t threads;
        _KXRect bounds;
        KXCFAImageInfoPattern pattern;
        int status;
    };
    const auto empty = KXMakeShared<EmptyStage>();
    const auto grey = KXMakeShared<KXRawFilterKXImageCFA>(KXImageMake({-5, -5, 80, 80}, 16, 1).get(), false);
    const Case cases[] = {
        {"no pixels from the stage, one thread", empty, 1, {0, 0, 64, 48}, kKXCFAPatternBayer, kKXErrFailed},
        {"no pixels from the stage, three threads", empty, 3, {0, 0, 64, 48}, kKXCFAPatternBayer, kKXErrFailed},
        {"three threads for one row of Bayer sites", grey, 3, {0, 0, 64, 2}, kKXCFAPatternBayer, kKXErrBadData},
        {"seven threads for one row of X-Trans sites", grey, 7, {0, 0, 60, 1}, kKXCFAPatternXTrans, kKXErrBadData},
        {"a photo of no pixels", grey, 1, {0, 0, 0, 0}, kKXCFAPatternBayer, kKXErrBadParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DenoiseSourceTest::mosaic(source, c.stage.get(), c.threads, c.bounds, c.pattern), c.status);
        EXPECT_FALSE(source.cfaImage());
    }
    // The stage reads where the sites are: the same source over a mosaic of the right height makes one.
    ASSERT_OK(DenoiseSourceTest::mosaic(source, grey.get(), 3, {0, 0, 64, 6}, kKXCFAPatternBayer));
    EXPECT_TRUE(source.cfaImage());
}

// Prepared, a source hands its readers CPU pixels: without a pixel pair, or with one of neither pixels nor a texture,
// preparing fails and the source stays unprepared.
TEST_F(Denoise, APreparedSourceHasCPUPixelsOrIsNotPrepared)
{
    for (const bool withPair : {false, true}) {
        SCOPED_TRACE(withPair ? "a pair of nothing" : "no pair");
        const KXSharedPtrCpp<KXCoreMLDenoiseSource> source = newSource();
        source->setPixels(withPair ? KXMakeShared<KXCorePixelPair>().get() : nullptr);
        EXPECT_EQ(source->prepare(2, nullptr), kKXErrNoObject);
        EXPECT_FALSE(source->prepared());
    }
    const KXSharedPtrCpp<KXCoreMLDenoiseSource> source = newSource();
    ASSERT_OK(source->prepare(2, nullptr));
    EXPECT_TRUE(source->cpuPixels());
}
