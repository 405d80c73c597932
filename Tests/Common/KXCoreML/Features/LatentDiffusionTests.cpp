/*
 * Builds tiny ONNX models and their archives, then runs the latent diffusion code on them and
 * compares results with values that can be worked out by hand. The first tests drive the image
 * decoder and the safety checker alone, with tensors made in place. The fixture then starts the
 * engine and the inference service, writes the chain's archives into one temporary folder and
 * registers them once for all its tests. Some of those tests hand a denoising provider straight to
 * the service in a synchronous job; the later ones go through the public fill and outpaint calls,
 * which run the whole chain.
 */
#include "Common/KXCoreML/Features/KXCoreMLImageDecoder.h"
#include "Common/KXCoreML/Features/KXCoreMLImageGeneration.h"
#include "Common/KXCoreML/Features/KXCoreMLSafetyChecker.h"
#include "Common/KXCoreML/Features/KXCoreMLStableDiffusionInpaint.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterZip.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Common/KXCoreML/Features/GuardedTensor.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <functional>

// The chain of generated models: the encoder squashes the picture to 64 × 64 and makes latents 4 × (pixel on 0..1)
// in three of four channels; the UNet predicts no noise, and the scheduler's final alpha of 0 then leaves latents of
// 0 wherever the model generates; the decoder maps latents back by (latent − 2) × 0.25 + 0.5 and repeats each 8 × 8,
// so the kept latents give back the picture and the generated ones black. The safety checker flags pictures whose
// mean level is above 0.7.
namespace {

// The ID holds the archive's problem version from bit 8 up and 3 in the low byte: version 1 gives
// 256 + 3 = 259. It has to follow the version with which the set-up writes the zero-noise UNet.
constexpr KXCoreMLImageGenerationID kDiffusionV1 = KXCoreMLImageGenerationID((1u << 8) | 3);
// The mean level is 90 of 255, about 0.35, so the safety checker lets pictures of this colour
// pass. The three levels differ, which makes swapped channels show up in the comparisons.
constexpr uint8_t kPhotoLevel[3] {60, 90, 120};

// The body lands inside the open root dictionary, so it must be a run of complete key and value
// pairs. The model entry is fixed, so an archive with this manifest has to store its network as
// model.onnx.
QByteArray plist(const QByteArray& body)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array><dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict></array>
)" + body + "</dict></plist>";
}

// Image means and deviations have four entries, the last for alpha. Models of three channels pass
// 0 and 1 there, which leaves a value as it is.
QByteArray vec4(float a, float b, float c, float d)
{
    return "<array><real>" + QByteArray::number(a) + "</real><real>" + QByteArray::number(b) + "</real><real>"
         + QByteArray::number(c) + "</real><real>" + QByteArray::number(d) + "</real></array>";
}

/// A tensor file of float32 values.
QByteArray tensorFile(const std::vector<int64_t>& shape, const std::vector<float>& values)
{
    // The layout is 8 bytes of tag, 8 of version, 8 of rank, 8 for each dimension, 4 of element
    // type, then the floats. A shape of 1 × 2 × 3 with six values gives 8 + 8 + 8 + 24 + 4 + 24 =
    // 76 bytes.
    QByteArray bytes("kxtensor");
    // Copies the object's bytes as they lie in memory, so the width of the variable passed in
    // decides the width of the field in the file.
    const auto put = [&](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), qsizetype(n)); };
    const uint64_t version = 1;
    const int64_t rank = int64_t(shape.size());
    put(&version, 8);
    put(&rank, 8);
    for (const int64_t d : shape)
        put(&d, 8);
    // The constant goes through an int32_t so that the four bytes written are the whole value,
    // whatever type the enumeration uses.
    const int32_t type = kKXCoreMLTensorFloat32;
    put(&type, 4);
    // Nothing compares the number of values with the shape; the caller has to pass as many as the
    // product of the dimensions.
    put(values.data(), values.size() * sizeof(float));
    return bytes;
}

// 64 is the generation size of 512 divided by the 8 × 8 pixels that the decoder makes of one
// latent.
const std::vector<OnnxWriter::Dim> kLatents {{1}, {4}, {64}, {64}};
// Must agree with the shape of the embedding files that writeUNetArchive stores.
const std::vector<OnnxWriter::Dim> kEmbeds {{1}, {2}, {3}};
// Shared by the zero-noise and the echoing UNet, so both take the same inputs by the same names
// and can stand in for each other in a job.
const std::vector<std::pair<std::string, std::vector<OnnxWriter::Dim>>> kUNetInputs {
    {"sample", kLatents},
    {"mask", {{1}, {1}, {64}, {64}}},
    {"masked_latents", kLatents},
    {"timestep", {{1}}},
    {"guidance_scale", {{1}}},
    {"prompt_embeds", kEmbeds},
    {"negative_prompt_embeds", kEmbeds}};

/// A UNet archive of the inpainting problem at `version`, with two prompts of embeddings all 1 and all 2, and one
/// negative prompt of embeddings all 10.
QString writeUNetArchive(const QString& folder, const QString& name, int version, const QByteArray& model)
{
    // As many training steps as eight steps divide, so that the last step ends on the final alpha.
    QByteArray alphas;
    // The values fall from 0.99 to 0.99 − 0.009 × 95 = 0.135, so they stay positive and strictly
    // decreasing. With 96 of them, eight steps are 12 training steps apart.
    for (int t = 0; t < 96; ++t)
        alphas += "<real>" + QByteArray::number(0.99 - 0.009 * t) + "</real>";
    const QByteArray manifest = plist(R"(<key>problems</key><dict><key>latent-diffusion/sd/inpaint</key><dict>
  <key>version</key><integer>)" + QByteArray::number(version)
                                      + R"(</integer></dict></dict>
<key>scheduler</key><dict><key>alphas_cumprod</key><array>)"
                                      + alphas + R"(</array><key>final_alpha_cumprod</key><real>0</real></dict>
<key>prompts</key><array>
  <dict><key>text</key><string>Sky</string><key>file</key><string>p0.tensor</string></dict>
  <dict><key>text</key><string>Grass</string><key>file</key><string>p1.tensor</string></dict></array>
<key>negative_prompts</key><array>
  <dict><key>text</key><string>Blur</string><key>file</key><string>n0.tensor</string></dict></array>
)");
    const QString path = folder + "/" + name + ".kxmlc";
    // The file names below have to match those in the manifest above, since the prompt entries
    // refer to their embeddings by file.
    KXCoreMLArchiveWriterFlat writer;
    const CFURLPtr url = CFURL::fromPath(path);
    // The checks here are the non-fatal kind because a fatal GoogleTest assertion returns without
    // a value, which a function returning a path can't do.
    EXPECT_OK(writer.create(url, 2, true));
    EXPECT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(manifest).get()));
    EXPECT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(model).get()));
    // A distinct constant in each file lets a test tell from the output which embeddings reached
    // the network. The first pair spells out its type so that the plain braces after it can be
    // converted to the same one.
    for (const auto& [file, value] : {std::pair {"p0.tensor", 1.0f}, {"p1.tensor", 2.0f}, {"n0.tensor", 10.0f}})
        EXPECT_OK(writer.writeFile(CFString::make(QString::fromLatin1(file)).get(),
                                   CFData::make(tensorFile({1, 2, 3}, std::vector<float>(6, value))).get()));
    EXPECT_OK(writer.close());
    return path;
}

KXImagePtr uniformPhoto(_KXRect bounds, const uint8_t (&level)[3])
{
    KXImagePtr image = KXImageMake(bounds, 8, 3);
    // Rows are addressed by their absolute y, but pixels within a row count from the image's left
    // edge, so x starts at 0 and not at bounds.x.
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = 0; x < bounds.width; ++x)
            std::memcpy(image->row<uint8_t>(y) + 3 * x, level, 3);
    return image;
}

// The set rectangle is in the same coordinates as the bounds and must lie within them, as the
// loops don't clip it. Pixels in it become 255, the part to generate; the others stay 0.
KXImagePtr maskOf(_KXRect bounds, _KXRect set)
{
    KXImagePtr mask = KXImageMake(bounds, 8, 1);
    // The loops below write only the set part, so the rest has to be cleared first.
    KXImageFill(mask, 0);
    for (int y = set.y; y < set.bottom(); ++y)
        for (int x = set.x; x < set.right(); ++x)
            mask->row<uint8_t>(y)[x - bounds.x] = 255;
    return mask;
}

// Leaves the number of steps and the prompt indices at their defaults; the tests that depend on
// them check for eight steps or set the indices themselves.
KXCoreMLImageGenerationParams diffusionParams(bool superResolution, bool highResolutionFix)
{
    KXCoreMLImageGenerationParams params;
    params.setGenerationID(kDiffusionV1);
    // A deterministic DDIM step gives √alpha × picture + √(1 − alpha) × noise. At the archives'
    // final alpha of 0 the first term vanishes, and the result is the predicted noise alone,
    // whatever random noise the run began with.
    params.setScheduler(kKXCoreMLSchedulerDDIM);
    params.setUseSuperResolution(superResolution);
    params.setUseHighResolutionFix(highResolutionFix);
    // The tests that compare pixels outside the mask derive their margins from this extension; the
    // fill test uses 24 + 2 = 26.
    params.setMaskExtendAmount(24);
    return params;
}

// The right and bottom edges are outside, so adjoining rectangles share no pixel.
bool contains(const _KXRect& r, int x, int y)
{
    return x >= r.x && x < r.right() && y >= r.y && y < r.bottom();
}

// The context is a countdown that the caller owns and must keep alive while the progress is in
// use. Only a beginning stage lowers it, as the left operand is tested first: from 3, the third
// stage to begin brings it to 0 and cancels. Later stages make it negative, so the cancel is set
// just once. The return value stays free of errors, since the cancel travels through the progress
// object.
int cancelAtStage(__KXProgress* progress, KXProgressCmdType command, void* context)
{
    auto* stages = static_cast<int*>(context);
    if (command == kKXProgressCmdBeginStage && --*stages == 0)
        KXProgressSetCancel(progress, true);
    return kKXNoError;
}

// Holds the state shared by the tests that need the whole chain: a running service and the
// registered archives. Models are registered once for the suite, so a test that adds its own has
// to use another archive name.
class LatentDiffusion : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        // The archives live in this folder, so it has to last as long as the tests that run them.
        // Some tests also write further archives into it.
        sFolder = new QTemporaryDir;
        const QString folder = sFolder->path();
        // Normalising a level p gives (p − 0.5) / 0.25 = 4p − 2, and the bias of 2 makes that 4p.
        // A level of 120 is p = 0.4706 and becomes a latent of 1.882. The last row of weights and
        // its bias are 0, so the fourth channel is always 0.
        registerModelArchive(writeModelArchive(
            folder, KXCoreMLImageGeneration::kImageEncoderModelID,
            plist("<key>preprocessing</key><dict><key>image_size</key><integer>64</integer><key>image_mean</key>"
                  + vec4(0.5f, 0.5f, 0.5f, 0) + "<key>image_std</key>" + vec4(0.25f, 0.25f, 0.25f, 1) + "</dict>"),
            OnnxWriter::pointwise(3, 4, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {2, 2, 2, 0}, {{64}, {64}})));
        // Version 1 here is what makes this archive answer to kDiffusionV1. Its output is
        // constant, so none of the inputs, prompts included, influence the result.
        registerModelArchive(writeUNetArchive(
            folder, "UNet", 1,
            OnnxWriter::constantsOf(kUNetInputs, {{"noise", {1, 4, 64, 64}, std::vector<float>(4 * 64 * 64, 0)}})));
        // Predicts the chosen embeddings' mean plus a hundredth of the negative ones'.
        registerModelArchive(
            writeUNetArchive(folder, "EchoUNet", 2,
                             OnnxWriter::promptEcho(kUNetInputs, "prompt_embeds", "negative_prompt_embeds", 0.01f,
                                                    "noise", {1, 4, 64, 64})));
        // Undoes the encoder: a latent of 1.882 gives −0.118 × 0.25 + 0.5 = 0.4706, level 120
        // again, and a latent of 0 gives −2 × 0.25 + 0.5 = 0. The weights are three rows of four,
        // with 0 for the fourth channel.
        registerModelArchive(writeModelArchive(
            folder, KXCoreMLImageGeneration::kImageDecoderModelID,
            plist("<key>postprocessing</key><dict><key>image_mean</key>" + vec4(0.5f, 0.5f, 0.5f, 0)
                  + "<key>image_std</key>" + vec4(0.25f, 0.25f, 0.25f, 1) + "</dict>"),
            OnnxWriter::latentDecoder(4, 3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {-2, -2, -2}, 64, 8)));
        // The output is the mean of the three channels less 0.7, and a positive one counts as
        // flagged. The test photo gives about 0.35 − 0.7 = −0.35 and passes.
        registerModelArchive(writeModelArchive(
            folder, KXCoreMLImageGeneration::kSafetyCheckerModelID,
            plist("<key>preprocessing</key><dict><key>image_size</key><integer>8</integer><key>image_mean</key>"
                  + vec4(0, 0, 0, 0) + "<key>image_std</key>" + vec4(1, 1, 1, 1) + "</dict>"),
            OnnxWriter::settingsRegressor(3, 8, 1, {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}, {-0.7f})));
        // The upscaler works at the generation size, 512, which the outpainting hands it as one image.
        registerModelArchive(writeModelArchive(
            folder, KXCoreMLImageGeneration::kImageResizeModelID,
            plist("<key>preprocessing</key><dict><key>image_size</key><integer>512</integer><key>image_mean</key>"
                  + vec4(0, 0, 0, 0) + "<key>image_std</key>" + vec4(1, 1, 1, 1)
                  + "</dict><key>postprocessing</key><dict><key>tile_overlap</key><integer>0</integer></dict>"),
            OnnxWriter::upscale(3, 2, {{512}, {512}})));
    }
    // Deleting the QTemporaryDir also removes the folder with the archives. The pointer is nulled
    // in the same step, so it never refers to the deleted object.
    static void TearDownTestSuite() { delete std::exchange(sFolder, nullptr); }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

// Accepted are three dimensions, or four with a batch of 1, and one, three or four channels. A
// batch of two has its own error code, different from the one for a wrong channel count or too few
// dimensions.
TEST(LatentDecoder, MakesAnImageOfTheOutputsShapeOrRefusesIt)
{
    struct Case {
        KXCoreMLShape shape;
        int status;
        int planes;
    };
    // Shapes are ordered batch, channels, height, width, so 8 × 6 must come out as an image 6 wide
    // and 8 high; the unequal sides catch a swap.
    const Case cases[] {{{1, 3, 8, 6}, kKXNoError, 3},
                        {{3, 8, 6}, kKXNoError, 3},
                        {{1, 1, 8, 6}, kKXNoError, 1},
                        {{1, 4, 8, 6}, kKXNoError, 4},
                        {{2, 3, 8, 6}, kKXErrNotImplemented, 0},
                        {{1, 2, 8, 6}, kKXErrBadParam, 0},
                        {{8, 6}, kKXErrBadParam, 0}};
    for (const Case& c : cases) {
        KXCoreMLTensor output(c.shape, kKXCoreMLTensorFloat32);
        int64_t count = 1;
        for (int64_t d = 0; d < c.shape.size(); ++d)
            count *= c.shape[d];
        for (int64_t i = 0; i < count; ++i)
            output.data<float>()[i] = 1.0f;
        const auto decoder = KXMakeShared<KXCoreMLImageDecoder>();
        // The colour entries turn an output of 1 into 0.75, while the alpha entries of 0 and 1
        // would leave it at full scale. The check of the first plane therefore also shows that the
        // means and deviations are applied.
        decoder->setImageMean({0.25f, 0.25f, 0.25f, 0});
        decoder->setImageStd({0.5f, 0.5f, 0.5f, 1});
        EXPECT_EQ(decoder->outputDataFromTensor({}, CFSTR("image"), 0, output), c.status);
        if (c.status != kKXNoError) {
            // A refused output must leave no picture behind that a caller could take for a result.
            EXPECT_FALSE(decoder->outputPixels());
            continue;
        }
        __KXImage* image = decoder->outputPixels();
        ASSERT_TRUE(image);
        EXPECT_EQ(KXImageGetBounds(image), (_KXRect {0, 0, 6, 8}));
        EXPECT_EQ(KXImageGetDepth(image), 16);
        // The call gives the index of the highest plane, hence the 1 added to get a count.
        EXPECT_EQ(KXImageGetHiPlane(image) + 1, c.planes);
        EXPECT_EQ(KXImageGetTransparency(image) != 0, c.planes == 4);
        // 1 × 0.5 + 0.25 of full scale.
        EXPECT_NEAR(image->row<uint16_t>(3)[0], 0.75 * 65535, 2);
    }
}

// With debug dumps asked for, a successful decoding writes its picture as "JOB-MODEL" into the dump folder of the
// user's cache; a failed one, or one without dumps, writes nothing and passes its status on.
TEST(LatentDecoder, DumpsItsPictureOnlyWhenAskedAndSuccessful)
{
    KXCoreMLTensor output({1, 3, 8, 6}, kKXCoreMLTensorFloat32);
    for (int64_t i = 0; i < 3 * 8 * 6; ++i)
        output.data<float>()[i] = 0.5f;
    const auto decoder = KXMakeShared<KXCoreMLImageDecoder>();
    // The picture decoded here stays in the decoder, and the three calls below work from that same
    // picture.
    ASSERT_OK(decoder->outputDataFromTensor({}, CFSTR("image"), 0, output));
    const QDir folder(
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath("KXImageDumps"));
    // Reports the end of an evaluation with the given status, checks that the same status comes
    // back, and returns the bytes of the dump, or an empty array if the file can't be opened.
    const auto dumped = [&](uint64_t job, bool dump, int status) {
        KXCoreMLEvaluateParams params;
        params.setJobID(job);
        params.setDebugDump(dump);
        EXPECT_EQ(decoder->didEvaluate(params, nullptr, status, nullptr), status);
        // No model ID is set, so nothing follows the hyphen: job 41 is looked for as 41-.tif. Each
        // call has a job number of its own, so the picture of the first isn't mistaken for one of
        // the others.
        QFile file(folder.filePath(QStringLiteral("%1-.tif").arg(job)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray tiff = dumped(41, true, kKXNoError);
    // A TIFF file begins with II for little-endian or MM for big-endian data; either order is
    // accepted.
    EXPECT_TRUE(tiff.startsWith("II*") || tiff.startsWith("MM")) << tiff.size();
    EXPECT_TRUE(dumped(42, true, kKXErrCancelled).isEmpty());
    EXPECT_TRUE(dumped(43, false, kKXNoError).isEmpty());
}

// A new checker reports a flag before it has seen an output, so a check that never ran or failed
// counts as flagged. Only a readable output of 0 or less clears it.
TEST(SafetyChecker, FlagsUntilAnOutputClearsIt)
{
    EXPECT_TRUE(KXMakeShared<KXCoreMLSafetyChecker>()->hasHasNSFWConcepts());
    // The values sit on and around the limit: 0 itself clears the flag, while 0.001 keeps it.
    for (const float value : {0.0f, 0.001f, -1.0f}) {
        const auto checker = KXMakeShared<KXCoreMLSafetyChecker>();
        KXCoreMLTensor output(KXCoreMLShape {1, 1}, kKXCoreMLTensorFloat32);
        *output.data<float>() = value;
        ASSERT_OK(checker->outputDataFromTensor({}, CFSTR("flag"), 0, output));
        EXPECT_EQ(checker->hasHasNSFWConcepts(), value > 0) << value;
    }
    // The first four bytes are read as a float, whatever the output's type; an output of fewer is refused.
    const auto checker = KXMakeShared<KXCoreMLSafetyChecker>();
    // An integer 0 has all its bytes 0, so its first four read as 0.0f and clear the flag.
    KXCoreMLTensor ints(KXCoreMLShape {1}, kKXCoreMLTensorInt64);
    *ints.data<int64_t>() = 0;
    ASSERT_OK(checker->outputDataFromTensor({}, CFSTR("flag"), 0, ints));
    EXPECT_FALSE(checker->hasHasNSFWConcepts());
    const auto refused = KXMakeShared<KXCoreMLSafetyChecker>();
    // One half-precision value takes two bytes, less than the four that are read, so the output
    // must be refused and the flag stay set.
    const GuardedTensor half(KXCoreMLShape {1}, kKXCoreMLTensorFloat16);
    EXPECT_EQ(refused->outputDataFromTensor({}, CFSTR("flag"), 0, half.tensor), kKXErrBadParam);
    EXPECT_TRUE(refused->hasHasNSFWConcepts());
}

// Checks what initialize prepares before any job runs: the number of evaluations, the mask reduced
// to latent size and made binary, the grown mask for blending, and the noise.
TEST_F(LatentDiffusion, TheDenoiserRunsTheStrengthsShareOfTheStepsAndMasksAtLatentSize)
{
    // A mask of 0.05 on the left, 0.5 on the right; after scaling to 8 × 8 latents.
    KXImagePtr mask = KXImageMake({0, 0, 64, 64}, 8, 1);
    // 13 / 255 is about 0.05 and 128 / 255 about 0.5. In the latent mask these have to become
    // exactly 0 and 1. The edge at pixel 32 falls on the edge of latent 4, so no latent mixes the
    // two halves.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            mask->row<uint8_t>(y)[x] = x < 32 ? 13 : 128;
    KXCoreMLTensor latents(KXCoreMLShape {1, 4, 8, 8}, kKXCoreMLTensorFloat32);
    std::fill_n(latents.data<float>(), 4 * 64, 1.0f);
    KXCoreMLImageGenerationParams params;
    params.setSteps(8);
    const auto fresh = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
    EXPECT_EQ(fresh->strength(), 1.0f);
    // The scheduler doesn't exist yet at this point; a later test finds it once a job has run.
    EXPECT_FALSE(fresh->scheduler());
    EXPECT_EQ(fresh->batchCount(), 8);
    // No steps make no evaluation, whatever the strength.
    KXCoreMLImageGenerationParams none;
    none.setSteps(0);
    const auto idle = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
    ASSERT_OK(idle->initialize(none, latents, mask));
    EXPECT_EQ(idle->batchCount(), 0);
    // Of eight steps, a strength of 0.3 leaves 2.4, cut to 2. A strength of 0.05 leaves 0.4, which
    // would be none, but at least one step is run as long as steps were asked for.
    for (const auto& [strength, count] : std::vector<std::pair<float, int>> {{1.0f, 8}, {0.3f, 2}, {0.05f, 1}}) {
        const auto provider = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
        ASSERT_OK(provider->initialize(params, strength, latents, latents, mask));
        EXPECT_EQ(provider->batchCount(), count) << strength;
        ASSERT_EQ(provider->mask().shape(), (KXCoreMLShape {1, 1, 8, 8}));
        ASSERT_EQ(provider->noise().shape(), latents.shape());
        const float* m = provider->mask().data<float>();
        const float* grown = provider->blendMask().data<float>();
        for (int x = 0; x < 8; ++x) {
            // Row 3 stands for the whole mask, since the source varies only from left to right.
            // The plain mask begins at column 4, the grown one at 4 − 2 = 2.
            EXPECT_EQ(m[3 * 8 + x], x < 4 ? 0.0f : 1.0f) << x;
            // Grown by two latent pixels to the left.
            EXPECT_EQ(grown[3 * 8 + x], x < 2 ? 0.0f : 1.0f) << x;
        }
    }
    // New noise for every provider.
    const auto a = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
    const auto b = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
    ASSERT_OK(a->initialize(params, latents, mask));
    ASSERT_OK(b->initialize(params, latents, mask));
    // Both providers have the same parameters and inputs, so equal noise would mean that it isn't
    // drawn anew.
    EXPECT_NE(std::memcmp(a->noise().data(), b->noise().data(), a->noise().byteCount()), 0);
}

TEST_F(LatentDiffusion, OnlyTheFirstBatchEntryOfTheMasksIsDrawnAndTheOthersAreClear)
{
    const KXImagePtr mask = KXImageMake({0, 0, 64, 64}, 8, 1);
    std::fill_n(mask->row<uint8_t>(0), 64 * 64, uint8_t(255));
    KXCoreMLTensor latents(KXCoreMLShape {2, 4, 8, 8}, kKXCoreMLTensorFloat32);
    std::fill_n(latents.data<float>(), 2 * 4 * 64, 1.0f);
    // Storage of the masks' size, left full of ones, so that the masks may be handed that memory again.
    {
        // The inner block ends before the provider is made, so this storage has been given back by
        // the time the masks are allocated. Entries left unwritten could then show up as ones
        // instead of zeros.
        std::vector<KXCoreMLTensor> used;
        for (int i = 0; i < 4; ++i) {
            used.emplace_back(KXCoreMLShape {2, 1, 8, 8}, kKXCoreMLTensorFloat32);
            std::fill_n(used.back().data<float>(), 2 * 64, 1.0f);
        }
    }
    const auto provider = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
    ASSERT_OK(provider->initialize(KXCoreMLImageGenerationParams(), latents, mask));
    // Each mask has 2 × 64 values. The first 64 must be 1, as the image mask is set everywhere,
    // and the next 64, for the second batch entry, must be 0.
    for (const KXCoreMLTensor* drawn : {&provider->mask(), &provider->blendMask()}) {
        ASSERT_EQ(drawn->shape(), (KXCoreMLShape {2, 1, 8, 8}));
        const float* values = drawn->data<float>();
        EXPECT_EQ(std::count(values, values + 64, 1.0f), 64);
        EXPECT_EQ(std::count(values + 64, values + 128, 0.0f), 64);
    }
}

// Compares the full latents after a job with the input latents on the kept side and with 0 on the
// generated side, and shows that an original scale of 0 turns the keeping off.
TEST_F(LatentDiffusion, AfterTheLastStepTheLatentsOutsideTheGrownMaskAreTheMaskedOnes)
{
    // The right half of a 64 × 64 mask is to be generated; grown by two latent pixels, from column 30.
    const KXImagePtr mask = maskOf({0, 0, 64, 64}, {32, 0, 32, 64});
    KXCoreMLTensor latents(KXCoreMLShape {1, 4, 64, 64}, kKXCoreMLTensorFloat32);
    // Whole numbers from −3 to 3 in a cycle of seven, which doesn't fit the rows of 64, so latents
    // shifted by a column or a row don't match.
    for (int i = 0; i < 4 * 64 * 64; ++i)
        latents.data<float>()[i] = float(i % 7) - 3.0f;
    const auto methods = KXCoreMLStableDiffusionInpaint::methods();
    // Exactly the two UNets from the set-up are expected, the higher version first; the zero-noise
    // one is therefore at the back.
    ASSERT_EQ(methods.size(), 2u);
    ASSERT_EQ(methods.back().generationID, kDiffusionV1);
    ASSERT_EQ(methods.back().prompts, (std::vector<KXString> {KXString("Sky"), KXString("Grass")}));
    // With 1.5 the latents left of column 30 are put back at the end. With 0 nothing is put back,
    // and the whole sample ends at the predicted noise of 0.
    for (const float originalScale : {1.5f, 0.0f}) {
        SCOPED_TRACE(originalScale);
        KXCoreMLImageGenerationParams params = diffusionParams(false, false);
        params.setOriginalScale(originalScale);
        // Out of the list: the first embedding.
        params.setPromptIndex(5);
        params.setNegativePromptIndex(-1);
        const auto provider = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
        ASSERT_OK(provider->initialize(params, latents, mask));
        // The job is given a bare pointer, so the provider has to outlive the run; it does, as the
        // call returns only when the job is done.
        KXCoreMLInferenceJob job;
        job.setModelID(methods.back().modelID.toCFString());
        job.setProvider(provider.get());
        job.setMaxThreads(1);
        ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
        ASSERT_TRUE(provider->scheduler());
        EXPECT_EQ(provider->scheduler()->timesteps().size(), 8u);
        const float* sample = provider->sample().data<float>();
        ASSERT_TRUE(sample);
        for (int c = 0; c < 4; ++c) {
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    // The channel varies slowest: channel 1, row 0, column 0 is element 4096.
                    const int i = (c * 64 + y) * 64 + x;
                    // No predicted noise and a final alpha of 0: the scheduler ends at 0.
                    const float expected = originalScale > 0 && x < 30 ? latents.data<float>()[i] : 0.0f;
                    ASSERT_NEAR(sample[i], expected, 1e-5f) << c << "," << x << "," << y;
                }
            }
        }
    }
}

TEST_F(LatentDiffusion, TheUNetGetsTheChosenPromptEmbeddingsOrTheFirst)
{
    // The mask covers everything, so no input latents are blended back and the sample shows the
    // network's answer alone.
    const KXImagePtr mask = maskOf({0, 0, 64, 64}, {0, 0, 64, 64});
    KXCoreMLTensor latents(KXCoreMLShape {1, 4, 64, 64}, kKXCoreMLTensorFloat32);
    std::fill_n(latents.data<float>(), 4 * 64 * 64, 0.5f);
    const auto methods = KXCoreMLStableDiffusionInpaint::methods();
    // The front entry is version 2, the UNet that answers with its embeddings.
    ASSERT_EQ(methods.front().generationID, KXCoreMLImageGenerationID((2u << 8) | 3));
    struct Case {
        int32_t prompt;
        int32_t negative;
        float expected;
    };
    // The network answers the prompt's mean plus a hundredth of the negative one's: the second
    // prompt gives 2 + 0.01 × 10 = 2.1 and the first 1.1. Indices past the end or below 0 must
    // fall back to the first entry, so 5 with 3 and −1 with −1 also give 1.1.
    for (const Case& c : {Case {0, 0, 1.1f}, Case {1, 0, 2.1f}, Case {5, 3, 1.1f}, Case {-1, -1, 1.1f}}) {
        KXCoreMLImageGenerationParams params = diffusionParams(false, false);
        params.setGenerationID(methods.front().generationID);
        params.setPromptIndex(c.prompt);
        params.setNegativePromptIndex(c.negative);
        const auto provider = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
        ASSERT_OK(provider->initialize(params, latents, mask));
        KXCoreMLInferenceJob job;
        job.setModelID(methods.front().modelID.toCFString());
        job.setProvider(provider.get());
        ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
        // With a final alpha of 0 the last step's latents are the predicted noise.
        EXPECT_NEAR(provider->sample().data<float>()[1234], c.expected, 1e-4f) << c.prompt << "," << c.negative;
    }
}

/// Registers a zipped UNet archive named `name` whose model answers zero noise, under `manifest`, and runs an
/// inpainting of a 64 x 64 mask with it; returns the job's code.
static int runUNetOfManifest(const QString& folder, const QString& name, const QByteArray& manifest,
                             bool fromLatents = false)
{
    const QString path = folder + "/" + name + ".kxmlc";
    KXCoreMLArchiveWriterZip writer;
    const CFURLPtr url = CFURL::fromPath(path);
    // A failure in writing the archive or in preparing the provider ends the function with that
    // code, so the result isn't necessarily from the job itself.
    KX_TRY(writer.create(url, 0, false));
    KX_TRY(writer.writeFile(CFSTR("manifest"), CFData::make(manifest).get()));
    KX_TRY(
        writer.writeFile(CFSTR("model.onnx"),
                         CFData::make(OnnxWriter::constantsOf(
                                          kUNetInputs, {{"noise", {1, 4, 64, 64}, std::vector<float>(4 * 64 * 64, 0)}}))
                             .get()));
    KX_TRY(writer.close());
    registerModelArchive(path);

    const KXImagePtr mask = maskOf({0, 0, 64, 64}, {0, 0, 64, 64});
    KXCoreMLTensor latents(KXCoreMLShape {1, 4, 64, 64}, kKXCoreMLTensorFloat32);
    const auto provider = KXMakeShared<KXCoreMLStableDiffusionInpaint>();
    // Starting from latents needs a strength below 1 to begin partway through the schedule. The
    // other form starts without a strength and runs all the steps.
    if (fromLatents)
        KX_TRY(provider->initialize(diffusionParams(false, false), 0.3f, latents, latents, mask));
    else
        KX_TRY(provider->initialize(diffusionParams(false, false), latents, mask));
    KXCoreMLInferenceJob job;
    // A registered archive is addressed by its file name without the extension, so the ID here
    // must be the name used for the path.
    job.setModelID(CFString::make(name).get());
    job.setProvider(provider.get());
    return KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
}

// The schedule in this manifest is complete and usable, so the refusal can only be due to the
// prompt entry.
TEST_F(LatentDiffusion, APromptEntryWithoutAFileIsRefused)
{
    // A UNet archive whose one prompt names no file.
    QByteArray alphas;
    for (int t = 0; t < 100; ++t)
        alphas += "<real>" + QByteArray::number(0.99 - 0.009 * t) + "</real>";
    const QByteArray manifest = plist(R"(<key>problems</key><dict><key>latent-diffusion/sd/inpaint-nameless</key><dict>
  <key>version</key><integer>1</integer></dict></dict>
<key>scheduler</key><dict><key>alphas_cumprod</key><array>)"
                                      + alphas + R"(</array><key>final_alpha_cumprod</key><real>0</real></dict>
<key>prompts</key><array><dict><key>text</key><string>Sky</string></dict></array>
)");
    EXPECT_EQ(runUNetOfManifest(sFolder->path(), "NamelessPromptUNet", manifest), kKXErrBadParam);
}

TEST_F(LatentDiffusion, AScheduleOfNoTimestepsIsRefusedRatherThanReadPastItsEnd)
{
    // A UNet archive whose noise schedule is an empty list: the eight steps asked for have no timestep to feed.
    const QByteArray manifest = plist(R"(<key>problems</key><dict><key>latent-diffusion/sd/inpaint-unscheduled</key>
  <dict><key>version</key><integer>1</integer></dict></dict>
<key>scheduler</key><dict><key>alphas_cumprod</key><array></array><key>final_alpha_cumprod</key><real>0</real></dict>
)");
    EXPECT_EQ(runUNetOfManifest(sFolder->path(), "UnscheduledUNet", manifest), kKXErrBadParam);
    // Nor do latents to start from have a first timestep to be noised to.
    EXPECT_EQ(runUNetOfManifest(sFolder->path(), "UnscheduledUNet", manifest, true), kKXErrBadParam);
}

// Runs the whole chain for the four combinations of super resolution and high resolution fix.
// Inside the hole the result must be black, and far enough outside it each pixel must be byte for
// byte that of the photo.
TEST_F(LatentDiffusion, AFillGeneratesInsideTheMaskAndKeepsThePhotoOutside)
{
    const _KXRect bounds {0, 0, 512, 384};
    const _KXRect hole {192, 128, 96, 96};
    for (const bool superResolution : {false, true}) {
        for (const bool fix : {false, true}) {
            SCOPED_TRACE(testing::Message() << "super resolution " << superResolution << ", fix " << fix);
            const KXImagePtr photo = uniformPhoto(bounds, kPhotoLevel);
            const KXImagePtr mask = maskOf(bounds, hole);
            KXCoreMLImageGenerationResult result;
            ASSERT_OK(KXCoreMLImageGeneration().createInpaint(diffusionParams(superResolution, fix), nullptr, photo,
                                                              mask, false, 2, nullptr, result));
            ASSERT_EQ(result.status(), KXCoreMLImageGenerationResult::kSuccess);
            const KXSharedPtrC<__KXImage> filled = result.pixels();
            ASSERT_TRUE(filled);
            ASSERT_EQ(KXImageGetBounds(filled), bounds);
            // Pixels between the inner and the widened rectangle belong to the blended seam and
            // aren't compared in the loops.
            const _KXRect inner = KXRectInset(hole, 4, 4);
            // The mask may spread by its extension of 24 pixels; 2 more leave room for the soft
            // edge. Anything farther out must not have been touched.
            const _KXRect widened = KXRectOutset(hole, 26);
            int inside = 0;
            for (int y = 0; y < bounds.height; ++y) {
                for (int x = 0; x < bounds.width; ++x) {
                    const uint8_t* pixel = filled->row<uint8_t>(y) + 3 * x;
                    // The three levels together may come to 6, which allows for rounding in
                    // decoding and scaling.
                    if (contains(inner, x, y)) {
                        // The UNet's latents of 0 decode to black.
                        ASSERT_LE(pixel[0] + pixel[1] + pixel[2], 6) << x << "," << y;
                        ++inside;
                    } else if (!contains(widened, x, y)) {
                        ASSERT_EQ(std::memcmp(pixel, kPhotoLevel, 3), 0) << x << "," << y;
                    }
                }
            }
            // Shows that the black check really ran on the whole inner rectangle and wasn't
            // skipped by a wrong containment test.
            EXPECT_EQ(inside, inner.width * inner.height);
            // Beyond the latents that the blend lets the model change, the chain gives the photo back: without the
            // fix, 16 pixels off the hole keeps the photo's level; the fix re-generates the whole square around it,
            // which the blend then shows there.
            const uint8_t* ring = filled->row<uint8_t>(hole.y + hole.height / 2) + 3 * (hole.right() + 16);
            // The pixel lies at column 288 + 16 = 304, row 128 + 48 = 176, within the widened
            // rectangle and so not covered by the loop. Its green level must be within 3 of 90
            // without the fix, and below 78 with it.
            if (!fix)
                EXPECT_NEAR(ring[1], kPhotoLevel[1], 3);
            else
                EXPECT_LT(ring[1], kPhotoLevel[1] - 12);
        }
    }
}

// Covers the ways a fill ends without a new picture: flagged content, a cancel, and an ID with no
// model. In the first case the call itself succeeds, and only the status in the result tells of
// the refusal.
TEST_F(LatentDiffusion, AFlaggedFillGivesThePhotoBackAndACancelEndsTheFill)
{
    const _KXRect bounds {0, 0, 256, 256};
    // 250 / 255 is about 0.98, well above the checker's limit of 0.7.
    const uint8_t bright[3] {250, 250, 250};
    const KXImagePtr photo = uniformPhoto(bounds, bright);
    const KXImagePtr mask = maskOf(bounds, {100, 100, 24, 24});
    KXCoreMLImageGenerationResult result;
    ASSERT_OK(KXCoreMLImageGeneration().createInpaint(diffusionParams(false, false), nullptr, photo, mask, false, 2,
                                                      nullptr, result));
    EXPECT_EQ(result.status(), KXCoreMLImageGenerationResult::kRefused);
    // Compares the pointers: a refused fill hands back the caller's own image, not a copy with
    // equal pixels.
    EXPECT_EQ(result.pixels().get(), photo.get());

    // A cancel in any job of the chain: encoder, UNet, decoder, checker.
    for (int stage = 1; stage <= 4; ++stage) {
        SCOPED_TRACE(stage);
        const KXImagePtr dark = uniformPhoto(bounds, kPhotoLevel);
        const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
        KXProgressSetStages(progress, 8);
        // The callback counts this variable down through its address, so it has to live until the
        // fill returns. It starts afresh for each stage to be cancelled.
        int countdown = stage;
        KXProgressAddCB(progress, &cancelAtStage, &countdown);
        KXCoreMLImageGenerationResult cancelled;
        EXPECT_EQ(KXCoreMLImageGeneration().createInpaint(diffusionParams(false, false), nullptr, dark, mask, false, 2,
                                                          progress, cancelled),
                  kKXErrCancelled);
        EXPECT_FALSE(cancelled.pixels());
        // A cancelled fill must leave the input photo unchanged, wherever in the chain it was
        // stopped.
        for (int y = 0; y < bounds.height; ++y)
            for (int x = 0; x < bounds.width; ++x)
                ASSERT_EQ(std::memcmp(dark->row<uint8_t>(y) + 3 * x, kPhotoLevel, 3), 0);
    }

    // A latent-diffusion generation ID that no model carries.
    KXCoreMLImageGenerationParams unknown = diffusionParams(false, false);
    // Has the same low byte as the valid IDs but version 7, while only versions 1 and 2 were
    // registered for this problem.
    unknown.setGenerationID(KXCoreMLImageGenerationID((7u << 8) | 3));
    EXPECT_EQ(KXCoreMLImageGeneration().createInpaint(unknown, nullptr, photo, mask, false, 2, nullptr, result),
              kKXErrNoObject);
}

// The photo is placed 100 pixels from the left of a canvas of 500, so it covers columns 100 to 399
// and leaves 100 new columns on either side.
TEST_F(LatentDiffusion, AnOutpaintingGeneratesTheNewCanvasAndKeepsThePhoto)
{
    for (const bool superResolution : {false, true}) {
        SCOPED_TRACE(superResolution);
        const KXImagePtr photo = uniformPhoto({0, 0, 300, 200}, kPhotoLevel);
        KXCoreMLImageOutpaintParams params;
        // Has to come before the mask extension is set, as the assignment brings in the 24 from
        // diffusionParams and would overwrite the 10.
        params = diffusionParams(superResolution, true);
        params.setMaskExtendAmount(10);
        params.setCanvasOffset({100, 0});
        params.setCanvasSize({500, 200});
        KXCoreMLImageGenerationResult result;
        ASSERT_OK(KXCoreMLImageGeneration().createOutpaint(params, nullptr, photo, false, 2, nullptr, result));
        ASSERT_EQ(result.status(), KXCoreMLImageGenerationResult::kSuccess);
        const KXSharedPtrC<__KXImage> canvas = result.pixels();
        ASSERT_TRUE(canvas);
        ASSERT_EQ(KXImageGetBounds(canvas), (_KXRect {0, 0, 500, 200}));
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 500; ++x) {
                const uint8_t* pixel = canvas->row<uint8_t>(y) + 3 * x;
                // Columns 112 to 387 lie more than the extension of 10 inside the photo and must
                // be exact. Columns below 60 and from 440 on are new canvas and must be black. The
                // strips between hold the blend and aren't compared.
                if (x >= 100 + 12 && x < 400 - 12)
                    ASSERT_EQ(std::memcmp(pixel, kPhotoLevel, 3), 0) << x << "," << y;
                else if (x < 100 - 40 || x >= 400 + 40)
                    ASSERT_LE(pixel[0] + pixel[1] + pixel[2], 6) << x << "," << y;
            }
        }
    }
}
