/*
 * Runs small ONNX models through the inference service with a tiled image provider and compares
 * the output samples with what the source samples become on their way through the provider's
 * conversions. A case writes a manifest and its model into an archive, installs that under the
 * model's name, and then schedules jobs that refer to the model by this name. The models that
 * succeed copy or enlarge their input, so the expected picture follows from the source alone. A
 * separate test checks the tile arithmetic without the service.
 */
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLTiledImageProvider.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestPictures.h"

namespace {

// The overlap takes the place of %1. Mean 0 and deviation 1 leave just the scaling of the samples,
// which throughModel() repeats.
QByteArray tiledManifest(int overlap)
{
    return QString(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array><dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict></array>
<key>preprocessing</key><dict>
  <key>image_mean</key><array><real>0</real><real>0</real><real>0</real><real>0</real></array>
  <key>image_std</key><array><real>1</real><real>1</real><real>1</real><real>1</real></array></dict>
<key>postprocessing</key><dict><key>tile_overlap</key><integer>%1</integer></dict>
</dict></plist>)")
        .arg(overlap)
        .toUtf8();
}

/// What the provider's conversions make of one 8-bit sample on its way in and out, with mean 0 and deviation 1.
uint16_t throughModel(uint8_t sample)
{
    // Multiplies by the reciprocal instead of dividing: the two can differ in the last bit of the
    // float, and the cast below could turn that into another integer.
    const float element = (float(sample) - 0.0f) * (1 / (255.0f * 1.0f));
    // The cast drops the fraction, and the clamp keeps the value within what a uint16_t holds.
    // Sample 255 becomes 1.0 and then 65535; sample 0 stays 0.
    return uint16_t(std::min(65535.0f, std::max(0.0f, 65535.0f * element + 0.0f)));
}

struct Model {
    const char* name;
    QByteArray onnx;
    // Output pixels for one source pixel along each side.
    int scale;
    int overlap;
    int status = kKXNoError; ///< What the job answers; a model that fails has no picture to compare.
};

class TiledProvider : public testing::TestWithParam<Model> {
protected:
    static void SetUpTestSuite()
    {
        startDefaultConfig();
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    }
    static void TearDownTestSuite() { KXCoreMLInferenceService::sharedInstance().shutdown(); }

    /// Writes a model archive of the tiled manifest and registers it under `name`.
    void registerModel(const char* name, const QByteArray& onnx, int overlap)
    {
        // ASSERT_OK returns from this function at the first failure, so an archive that wasn't
        // written and closed is never installed. The caller has to check for that failure itself.
        KXCoreMLArchiveWriterFlat writer;
        const CFURLPtr url = CFURL::fromPath(mFolder.filePath(QString(name) + ".kxmlc"));
        ASSERT_OK(writer.create(url, 2, true));
        ASSERT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(tiledManifest(overlap)).get()));
        ASSERT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(onnx).get()));
        ASSERT_OK(writer.close());
        ASSERT_OK(installModelArchive(url));
    }

    // Holds the archive until the test case ends; the folder is removed with the fixture.
    QTemporaryDir mFolder;
};

TEST_P(TiledProvider, TilesMatchTheWholePictureSeriallyAndPipelinedOrGiveNoGrid)
{
    const Model& model = GetParam();
    // A fatal assertion in a helper leaves just the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(registerModel(model.name, model.onnx, model.overlap));
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();

    // Neither side is a multiple of 16 or 32, the models' input sizes, so the picture doesn't
    // divide evenly into tiles of those sizes.
    const _KXRect bounds {0, 0, 101, 77};
    const KXImagePtr source = makeTestPicture(bounds, {.depth = 8, .planes = 3});
    // One thread runs the job serially, two run it pipelined. Provider and job are new in both
    // passes, so the second can't pass on the output of the first.
    for (const uint64_t threads : {1, 2}) {
        SCOPED_TRACE(threads);
        const auto provider = KXMakeShared<KXCoreMLTiledImageProvider>();
        ASSERT_OK(provider->initialize(source));
        KXCoreMLInferenceJob job;
        job.setModelID(CFString::make(model.name).get());
        job.setProvider(provider);
        job.setMaxThreads(threads);
        if (model.status != kKXNoError) {
            EXPECT_EQ(service.scheduleJobSync(job), model.status);
            EXPECT_FALSE(provider->outputPixels());
            continue;
        }
        ASSERT_OK(service.scheduleJobSync(job));
        // With a single batch there would be no seams, and the comparison below would prove
        // nothing about tiling.
        ASSERT_GT(provider->batchCount(), 1);

        __KXImage* output = provider->outputPixels();
        ASSERT_TRUE(output);
        ASSERT_EQ(KXImageGetBounds(output).width, bounds.width * model.scale);
        ASSERT_EQ(KXImageGetBounds(output).height, bounds.height * model.scale);
        KXImageAccess in(source);
        KXImageAccess out(output);
        int wrong = 0;
        for (int y = 0; y < bounds.height * model.scale; ++y) {
            const uint16_t* row = out.ReadRow<uint16_t>(y, 0, bounds.width * model.scale);
            const uint8_t* sourceRow = in.ReadRow<uint8_t>(y / model.scale, 0, bounds.width);
            // Integer division finds the source pixel. At scale 4, x = 7 comes from source column
            // 1, so plane 2 compares output sample 23 with source sample 5.
            for (int x = 0; x < bounds.width * model.scale; ++x) {
                for (int plane = 0; plane < 3; ++plane)
                    wrong += row[x * 3 + plane] != throughModel(sourceRow[(x / model.scale) * 3 + plane]);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The model's name also becomes the test's suffix, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Models, TiledProvider,
    testing::Values(Model {"Identity", OnnxWriter::identity({{1}, {3}, {32}, {32}}), 1, 5},
                    // An overlap that the scale doesn't divide must still put every tile in its place.
                    Model {"Times4", OnnxWriter::upscale(3, 4, {{16}, {16}}), 4, 10},
                    // An output of no size leaves no output tile to cut the picture into.
                    Model {"EmptyOutput", OnnxWriter::constants("x", {{1}, {3}, {16}, {16}}, {{"y", {1, 3, 0, 0}, {}}}),
                           1, 0, kKXErrBadParam}),
    [](const testing::TestParamInfo<Model>& info) { return info.param.name; });

TEST(TileGrid, TilesStartAtMinusTheOverlapAndGoRowByRow)
{
    KXCoreMLTileGrid grid;
    grid.tileWidth = 448;
    grid.tileHeight = 448;
    grid.tilesAcross = 3;
    grid.tilesDown = 2;
    grid.overlap = 32;
    // The rectangle includes the overlap on both sides: 448 + 2 * 32 = 512.
    const _KXRect first = grid.tileRect(0);
    EXPECT_EQ(first.x, -32);
    EXPECT_EQ(first.width, 512);
    // Indices count from 0: with three tiles across, index 4 is column 1 of row 1, so both
    // coordinates are one tile size less the overlap.
    const _KXRect fourth = grid.tileRect(4);
    EXPECT_EQ(fourth.x, 448 - 32);
    EXPECT_EQ(fourth.y, 448 - 32);
}

} // namespace
