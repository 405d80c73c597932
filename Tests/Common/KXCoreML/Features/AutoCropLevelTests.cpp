/*
 * Tests how the auto-level, auto-crop and depth providers turn model outputs into an angle, a crop
 * box or a refusal. The AutoCropLevel fixture starts the inference service and registers models
 * with constant outputs, so its tests run whole jobs with known answers. The plain tests call the
 * providers' tensor hooks or their geometry functions directly and need no service. In both, an
 * output that is too small or of the wrong type must come back as an error status and leave the
 * result as it was.
 */
#include "Common/KXCoreML/Features/KXCoreMLAutoCrop.h"
#include "Common/KXCoreML/Features/KXCoreMLAutoLevel.h"
#include "Common/KXCoreML/Features/KXCoreMLDepthEstimation.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Common/KXCoreML/Features/GuardedTensor.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <cstring>

namespace {

// The image size of 8 has to agree with the 8 × 8 input that registerConstantModel declares.
const QByteArray kPreprocessing = "<key>preprocessing</key><dict><key>image_size</key><integer>8</integer></dict>";

/// A model of an unread 8 × 8 "input" whose output is fixed.
void registerConstantModel(const QString& folder, const QString& name, const QString& problem,
                           const OnnxWriter::ConstantOutput& output)
{
    registerModelArchive(writeModelArchive(folder, name, problemManifest(problem, 1, kPreprocessing),
                                           OnnxWriter::constants("input", {{1}, {3}, {8}, {8}}, {output})));
}

// Runs one job to its end and returns its status, so an error from a provider's hook reaches the
// test. Needs the service running, which the AutoCropLevel fixture sees to; the provider is passed
// as a raw pointer and must outlive the call.
int runJob(const char* modelID, IKXCoreMLFeatureProvider* provider)
{
    KXCoreMLInferenceJob job;
    job.setModelID(CFString::make(modelID).get());
    job.setProvider(provider);
    job.setMaxBatchSize(1);
    return KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job);
}

KXCoreMLAutoCropImageEntry entry(float width, float height, KXRational aspect)
{
    KXCoreMLAutoCropImageEntry e;
    e.imageSize = {width, height};
    e.aspectRatio = aspect;
    return e;
}

void expectRect(_KXRectF actual, _KXRectF expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4);
    EXPECT_NEAR(actual.y, expected.y, 1e-4);
    EXPECT_NEAR(actual.width, expected.width, 1e-4);
    EXPECT_NEAR(actual.height, expected.height, 1e-4);
}

class AutoCropLevel : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        registerConstantModel(sFolder->path(), "AutoLevel.test", "auto-level", {"angle", {1, 1}, {-2.5f}});
        // The shape {1, 0} holds no element, so this model delivers an output without an angle in
        // it.
        registerConstantModel(sFolder->path(), "AutoLevel.int", "auto-level-bad", {"angle", {1, 0}, {}});
        registerConstantModel(sFolder->path(), "AutoCrop.test", "auto-crop", {"box", {1, 4}, {0.1f, 0.2f, 0.6f, 0.7f}});
        // Two floats where a box needs four.
        registerConstantModel(sFolder->path(), "AutoCrop.short", "auto-crop-bad", {"box", {1, 2}, {0.1f, 0.2f}});
    }
    // Exchanging the pointer clears `sFolder` in the same step that deletes the folder.
    static void TearDownTestSuite() { delete std::exchange(sFolder, nullptr); }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

TEST_F(AutoCropLevel, TheLevelAngleIsTheModelsOwnAndAnEmptyOutputIsRefused)
{
    const KXImagePtr photo = KXImageMake({0, 0, 30, 20}, 8, 3);
    const auto level = KXMakeShared<KXCoreMLAutoLevel>();
    level->addImage(photo.get(), nullptr);
    // Before a job has run the angle is 0, the value that a refused output must leave in place
    // below.
    EXPECT_FLOAT_EQ(level->angleForImage(0), 0);
    ASSERT_OK(runJob("AutoLevel.test", level.get()));
    EXPECT_FLOAT_EQ(level->angleForImage(0), -2.5f);

    const auto empty = KXMakeShared<KXCoreMLAutoLevel>();
    empty->addImage(photo.get(), nullptr);
    EXPECT_EQ(runJob("AutoLevel.int", empty.get()), kKXErrBadFormat);
    EXPECT_FLOAT_EQ(empty->angleForImage(0), 0);
}

TEST(AutoLevel, RefusesWhatItCannotTake)
{
    // A batch past the photos added has no entry to read.
    const KXImagePtr photo = KXImageMake({0, 0, 8, 6}, 8, 3);
    const auto level = KXMakeShared<KXCoreMLAutoLevel>();
    level->addImage(photo.get(), nullptr);
    KXCoreMLTensor input(KXCoreMLShape {1, 3, 6, 8}, kKXCoreMLTensorFloat32);
    // One photo was added, so only index 0 has an entry.
    EXPECT_EQ(level->inputDataToTensor({}, CFSTR("input"), 1, input), kKXErrBadParam);
    // An angle of fewer bytes than a float would be read past its end.
    const GuardedTensor half(KXCoreMLShape {1, 1}, kKXCoreMLTensorFloat16);
    EXPECT_EQ(level->outputDataFromTensor({}, CFSTR("angle"), 0, half.tensor), kKXErrBadFormat);
    // Otherwise the first four bytes of the data are the angle, whatever the output's type.
    KXCoreMLTensor bits(KXCoreMLShape {1, 1}, kKXCoreMLTensorInt32);
    const float angle = -2.5f;
    // Copies the bits of -2.5f, 0xC0200000, into the integer tensor. Converting the value as an
    // integer would give -1071644672, so getting -2.5 back shows that the bytes are taken as they
    // are.
    std::memcpy(bits.data(), &angle, sizeof angle);
    ASSERT_OK(level->outputDataFromTensor({}, CFSTR("angle"), 0, bits));
    EXPECT_FLOAT_EQ(level->angleForImage(0), -2.5f);
}

TEST(DepthEstimation, AnOutputThatIsNotAPictureIsRefused)
{
    // A single row has no second dimension to read the map's height from.
    const KXImagePtr photo = KXImageMake({0, 0, 8, 6}, 8, 3);
    const auto depth = KXMakeShared<KXCoreMLDepthEstimation>();
    depth->addImage(photo.get(), nullptr);
    // 48 is the right number of values for a 6 × 8 map, but they come in one dimension.
    KXCoreMLTensor row(KXCoreMLShape {48}, kKXCoreMLTensorFloat32);
    EXPECT_EQ(depth->outputDataFromTensor({}, CFSTR("depth"), 0, row), kKXErrBadFormat);
    KXCoreMLTensor integers(KXCoreMLShape {1, 6, 8}, kKXCoreMLTensorInt32);
    EXPECT_NE(depth->outputDataFromTensor({}, CFSTR("depth"), 0, integers), kKXNoError);
    // Half floats are two bytes each: scanned as 32-bit floats they would be read twice past their end.
    const GuardedTensor halves(KXCoreMLShape {1, 6, 8}, kKXCoreMLTensorFloat16);
    // Makes sure the tensor really holds data, so that the refusal is due to its type and not to
    // its being empty.
    ASSERT_FALSE(halves.tensor.empty());
    EXPECT_EQ(depth->outputDataFromTensor({}, CFSTR("depth"), 0, halves.tensor), kKXErrBadFormat);
}

TEST(AutoCrop, TurnsTheRequestedRatioThePhotosWay)
{
    struct Case {
        KXCoreMLAutoCropImageEntry e;
        float ratio;
    };
    // The ratio is turned to match the photo: 3:2 and 2:3 both give 1.5 on a 300 × 200 photo, and
    // 3:2 gives 2 / 3 on an upright one. A square photo counts as upright. A ratio with a zero in
    // it falls back to the photo's own, 400 / 100 = 4.
    const Case cases[] = {
        {entry(300, 200, {3, 2}), 1.5f},     {entry(300, 200, {2, 3}), 1.5f}, {entry(200, 300, {3, 2}), 2.0f / 3},
        {entry(200, 200, {3, 2}), 2.0f / 3}, {entry(400, 100, {0, 2}), 4.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KXCoreMLAutoCrop::targetAspectRatio(c.e), c.ratio, 1e-6)
            << c.e.imageSize.width << "x" << c.e.imageSize.height;

    // The condition input: the value, the ratio and its inverse.
    KXCoreMLAutoCrop crop;
    // No image is needed for the condition; the size alone gives the ratio. The empty ratio stands
    // for the photo's own, 300 / 200 = 1.5.
    crop.addImage(nullptr, nullptr, 0, {300, 200}, {}, 0.5f);
    KXCoreMLTensor condition(KXCoreMLShape {1, 3}, kKXCoreMLTensorFloat32);
    ASSERT_OK(crop.inputDataToTensor({}, CFSTR("condition"), 0, condition));
    EXPECT_FLOAT_EQ(condition.data<float>()[0], 0.5f);
    EXPECT_FLOAT_EQ(condition.data<float>()[1], 1.5f);
    EXPECT_FLOAT_EQ(condition.data<float>()[2], 1 / 1.5f);
    // A model whose condition or box holds fewer floats is neither written nor read past them.
    const GuardedTensor tooShort(KXCoreMLShape {1, 2}, kKXCoreMLTensorFloat32);
    // `tooShort` is const, and the hook takes a tensor it may write to.
    KXCoreMLTensor shortCondition = tooShort.tensor;
    EXPECT_EQ(crop.inputDataToTensor({}, CFSTR("condition"), 0, shortCondition), kKXErrBadFormat);
    const GuardedTensor shortBox(KXCoreMLShape {1, 3}, kKXCoreMLTensorFloat32);
    EXPECT_EQ(crop.outputDataFromTensor({}, CFSTR("box"), 0, shortBox.tensor), kKXErrBadFormat);
}

TEST(AutoCrop, FitsTheRatioAndPullsBackTheEdgeThatOvershootsMost)
{
    // Grown sideways to 2:1 it reaches 10 % of its width past the left bound: every edge moves in by 10 %.
    const _KXRectF fitted = KXCoreMLAutoCrop::aspectFit({20, 0, 60, 50}, 2.0f, {10, -100, 300, 300});
    expectRect(fitted, {10, 5, 80, 40});
    // A box inside the bounds only grows.
    expectRect(KXCoreMLAutoCrop::aspectFit({50, 50, 100, 20}, 2.0f, {0, 0, 300, 300}), {50, 35, 100, 50});
}

TEST_F(AutoCropLevel, DecodesTheBoxOntoThePhotoAndKeepsTheRatio)
{
    const KXImagePtr photo = KXImageMake({0, 0, 300, 200}, 8, 3);
    const auto free = KXMakeShared<KXCoreMLAutoCrop>();
    free->addImage(photo.get(), nullptr, 0, {300, 200}, {}, 0.5f);
    expectRect(free->cropRIForImage(0), {0, 0, 0, 0});
    ASSERT_OK(runJob("AutoCrop.test", free.get()));
    // The model gives two corners, (0.1, 0.2) and (0.6, 0.7), and the result is origin and size as
    // fractions of the photo. In pixels the box is 150 × 100, already the photo's own 3:2, so it
    // isn't changed.
    expectRect(free->cropRIForImage(0), {0.1f, 0.2f, 0.5f, 0.5f});

    // 1:1 grows the 150 × 100 box to 150 × 150 about its centre.
    const auto square = KXMakeShared<KXCoreMLAutoCrop>();
    square->addImage(photo.get(), nullptr, 0, {300, 200}, {1, 1}, 0.5f);
    ASSERT_OK(runJob("AutoCrop.test", square.get()));
    // The box spans y from 40 to 140 with its centre at 90. At 150 high it runs from 15 to 165,
    // and divided by 200 that is an origin of 0.075 and a height of 0.75.
    expectRect(square->cropRIForImage(0), {0.1f, 0.075f, 0.5f, 0.75f});

    const auto bad = KXMakeShared<KXCoreMLAutoCrop>();
    bad->addImage(photo.get(), nullptr, 0, {300, 200}, {}, 0.5f);
    EXPECT_EQ(runJob("AutoCrop.short", bad.get()), kKXErrBadFormat);
    // The two floats that did arrive must not end up in the result.
    expectRect(bad->cropRIForImage(0), {0, 0, 0, 0});
}
