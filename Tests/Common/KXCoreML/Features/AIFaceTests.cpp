#include "Common/KXCoreML/Features/KXCoreMLEyeStateDetector.h"
#include "Common/KXCoreML/Features/KXCoreMLFace.h"
#include "Common/KXCoreML/Features/KXCoreMLFaceDetectionPipeline.h"
#include "Common/KXCoreML/Features/KXCoreMLFaceDetector.h"
#include "Common/KXCoreML/Features/KXCoreMLFaceEnhancer.h"
#include "Common/KXCoreML/Features/KXCoreMLFaceLandmarker.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreML/Features/GuardedTensor.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <limits>
#include <thread>

namespace {

/// Both eyes' six points on one place each, and the mouth's corners: an upright face whose alignment square is
/// (10, 2) to (90, 82).
KXCoreMLFace uprightFace()
{
    KXCoreMLFace face(0.9f, {20, 20, 60, 60});
    KXCoreMLFace::Landmarks points {};
    for (int i = 36; i < 42; ++i)
        points[size_t(i)] = {40, 40};
    for (int i = 42; i < 48; ++i)
        points[size_t(i)] = {60, 40};
    points[48] = {45, 60};
    points[54] = {55, 60};
    face.setLandmarks(points);
    return face;
}

KXImagePtr gradient(int width, int height)
{
    KXImagePtr image = KXImageMake({0, 0, width, height}, 8, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = image->pixel<uint8_t>(x, y);
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y);
            pixel[2] = uint8_t((x + y) / 2);
        }
    return image;
}

} // namespace

TEST(AIFace, TheAlignmentSquareAndTheCropFollowTheEyesAndMouth)
{
    const KXCoreMLFace face = uprightFace();
    const std::array<_KXPointF, 4> points = face.alignmentPoints();
    const std::array<_KXPointF, 4> expected {_KXPointF {10, 2}, {10, 82}, {90, 82}, {90, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(points[i].x, expected[i].x, 1e-4f) << i;
        EXPECT_NEAR(points[i].y, expected[i].y, 1e-4f) << i;
    }
    EXPECT_NEAR(face.size(), 80, 1e-4f);
    EXPECT_NEAR(face.faceCenter().y, 42, 1e-4f);

    // The crop is the square of the photo: pixel (i, j) shows the photo's (10 + i, 2 + j).
    const KXImagePtr photo = gradient(120, 100);
    KXCoreMLFace aligned;
    __KXImage* made = nullptr;
    ASSERT_OK(face.createAlignedFaceImage(photo.get(), 80, aligned, made));
    const KXImagePtr crop = KXAdoptC(made);
    ASSERT_EQ(crop->bounds(), (_KXRect {0, 0, 80, 80}));
    for (const _KXPoint at : {_KXPoint {0, 0}, _KXPoint {79, 79}, _KXPoint {33, 7}}) {
        const uint8_t* pixel = crop->pixel<uint8_t>(at.x, at.y);
        EXPECT_NEAR(pixel[0], 10 + at.x, 1) << at.x << ", " << at.y;
        EXPECT_NEAR(pixel[1], 2 + at.y, 1) << at.x << ", " << at.y;
    }
    EXPECT_NEAR(aligned.landmarks()[36].x, 30, 1e-3f);
    EXPECT_NEAR(aligned.landmarks()[48].y, 58, 1e-3f);

    // Landmarks all at zero make no square to cut.
    EXPECT_EQ(KXCoreMLFace().size(), 0);
    EXPECT_NE(KXCoreMLFace().createAlignedFaceImage(photo.get(), 80, aligned, made), kKXNoError);
    EXPECT_EQ(made, nullptr);
}

TEST(AIFace, EyesRectanglesAndStates)
{
    KXCoreMLFace face = uprightFace();
    KXCoreMLFace::Landmarks points = face.landmarks();
    points[42] = {50, 40};
    points[45] = {60, 40};
    face.setLandmarks(points);
    KXCoreMLFace::LandmarkScores scores {};
    for (int i = 42; i < 48; ++i)
        scores[size_t(i)] = 0.6f;
    face.setLandmarkScores(scores);
    const auto [rect, score] = face.leftEyeRect(2);
    EXPECT_EQ(rect, (_KXRectF {45, 30, 20, 20}));
    EXPECT_FLOAT_EQ(score, 0.6f);
    EXPECT_NEAR(face.landmarkScore(), 0.6f * 6 / 68, 1e-6f);

    struct Case {
        KXCoreMLEyeState left;
        KXCoreMLEyeState right;
        bool leftOpen;
        float leftScore;
        bool eyesOpen;
    };
    const Case cases[] = {
        {{0.3f, 0.4f}, {0.3f, 0.4f}, true, 0.25f, true},  // Both unsure.
        {{0.6f, 0.6f}, {0.9f, 0.1f}, true, 0.6f, true},   // One open is enough.
        {{0.9f, 0.1f}, {0.3f, 0.4f}, false, 0.9f, false}, // The sure eye is closed.
        {{0.9f, 0.1f}, {0.8f, 0.2f}, false, 0.9f, false},
    };
    for (const Case& item : cases) {
        face.setLeftEyeState(item.left);
        face.setRightEyeState(item.right);
        EXPECT_EQ(face.leftEyeOpen(), std::make_pair(item.leftOpen, item.leftScore));
        EXPECT_EQ(face.eyesOpen(), item.eyesOpen);
    }

    // The archive gives the face back; landmark data of another length is refused.
    CFDictionaryRef raw = nullptr;
    ASSERT_OK(face.createInfo(raw));
    const CFMutableDictionaryPtr info = KXAdoptC(const_cast<CFDictionary*>(raw))->copy();
    KXCoreMLFace loaded;
    ASSERT_OK(loaded.loadInfo(info.get()));
    EXPECT_EQ(loaded.rect(), face.rect());
    EXPECT_EQ(loaded.landmarks()[42], face.landmarks()[42]);
    EXPECT_EQ(loaded.landmarkScores()[44], 0.6f);
    EXPECT_EQ(loaded.leftEyeState().closedScore, 0.9f);
    EXPECT_EQ(CFDataGetLength(info->get<CFDataRef>(CFSTR("landmarks2D68"))), 544);
    info->set(CFSTR("landmarkScores68"), __CFData::make("short", 5).get());
    EXPECT_EQ(loaded.loadInfo(info.get()), kKXErrGeneric);
}

TEST(AIFace, RefusesWhatItCannotTake)
{
    // A stored record without its face has no dictionary to read the keys from.
    KXCoreMLFace face(0.5f, {1, 2, 3, 4});
    EXPECT_EQ(face.loadInfo(nullptr), kKXErrBadParam);
    EXPECT_EQ(face.rect(), (_KXRectF {1, 2, 3, 4}));
}

TEST(AIFaceEnhancer, RefusesWhatItCannotTake)
{
    struct OpenEnhancer : KXCoreMLFaceEnhancer {
        using KXCoreMLFaceEnhancer::didEvaluate;
        using KXCoreMLFaceEnhancer::inputDataToTensor;
        using KXCoreMLFaceEnhancer::outputDataFromTensor;
    };
    // A tensor of more items than the faces left after its batch would take crops past the last face.
    const KXImagePtr photo = KXImageMake({0, 0, 64, 64}, 8, 3);
    const auto enhancer = KXMakeShared<OpenEnhancer>();
    enhancer->addImage(photo.get(), nullptr, {KXCoreMLEnhancedFace()});
    KXCoreMLTensor two(KXCoreMLShape {2, 3, 512, 512}, kKXCoreMLTensorFloat32);
    EXPECT_EQ(enhancer->inputDataToTensor({}, CFSTR("lq"), 0, two), kKXErrBadParam);
    EXPECT_EQ(enhancer->outputDataFromTensor({}, CFSTR("hq"), 0, two), kKXErrBadParam);
    // Nor may a crop come without its twin.
    KXCoreMLEnhancedFace lone;
    lone.setOriginalImage(KXImageMake({0, 0, 8, 8}, 8, 4));
    const auto finisher = KXMakeShared<OpenEnhancer>();
    finisher->addImage(photo.get(), nullptr, {lone});
    EXPECT_EQ(finisher->didEvaluate({}, nullptr, kKXNoError, nullptr), kKXErrSizeMismatch);
    // A stored record without its enhanced face has no dictionary to read.
    KXCoreMLEnhancedFace stored;
    EXPECT_EQ(stored.loadInfo(nullptr), kKXErrBadParam);
}

TEST(AIFace, SuppressionKeepsTheBestOfEachOverlap)
{
    std::vector<KXCoreMLFace> kept;
    KXCoreMLFaceNonMaxSuppression({}, 0.25f, kept);
    EXPECT_TRUE(kept.empty());
    // B overlaps A by exactly 0.25 and goes; C ties with A but comes later and overlaps it wholly; D stands apart.
    const std::vector<KXCoreMLFace> faces {KXCoreMLFace(0.8f, {0, 0, 10, 40}), KXCoreMLFace(0.9f, {0, 0, 10, 10}),
                                           KXCoreMLFace(0.9f, {0, 0, 10, 10}), KXCoreMLFace(0.5f, {100, 100, 5, 5}),
                                           KXCoreMLFace(std::numeric_limits<float>::quiet_NaN(), {0, 0, 0, 0})};
    KXCoreMLFaceNonMaxSuppression(faces, 0.25f, kept);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].rect(), (_KXRectF {0, 0, 10, 10}));
    EXPECT_EQ(kept[1].rect(), (_KXRectF {100, 100, 5, 5}));
}

TEST(AIFace, AMovedFromFaceHoldsTheDefaults)
{
    KXCoreMLFace face(0.9f, {10, 20, 30, 40});
    face.setLeftEyeState({0.75f, 0.25f});
    KXCoreMLFace moved(std::move(face));
    EXPECT_FLOAT_EQ(moved.score(), 0.9f);
    EXPECT_FLOAT_EQ(moved.leftEyeState().closedScore, 0.75f);
    EXPECT_FLOAT_EQ(face.score(), 0); // NOLINT(bugprone-use-after-move): the state after a move is the point.
    EXPECT_EQ(face.rect(), (_KXRectF {}));
    EXPECT_FLOAT_EQ(face.leftEyeState().openScore, 1);
    KXCoreMLFace assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.rect(), (_KXRectF {10, 20, 30, 40}));
    EXPECT_FLOAT_EQ(moved.score(), 0); // NOLINT(bugprone-use-after-move)
}

TEST(AIFace, TheDetectorLetterboxesThePhoto)
{
    struct Case {
        int width;
        int height;
        _KXRect letterbox;
    };
    for (const Case& item : {Case {1000, 500, {0, 160, 640, 320}}, Case {639, 640, {1, 0, 639, 640}}}) {
        const KXImagePtr photo = KXImageMake({0, 0, item.width, item.height}, 8, 3);
        KXImageFillColor(photo.get(), {1, 1, 1, 1}, 0, 2);
        const auto detector = KXMakeShared<KXCoreMLFaceDetector>();
        detector->addImage(photo.get(), nullptr);
        KXCoreMLTensor tensor(KXCoreMLShape {1, 3, 640, 640}, kKXCoreMLTensorFloat32);
        ASSERT_OK(detector->inputDataToTensor({}, CFSTR("input"), 0, tensor));
        EXPECT_EQ(detector->letterboxRect(0), item.letterbox);
        const float* values = tensor.data<float>();
        const _KXRect box = item.letterbox;
        // White inside, black margins, each as (v - 0.5) / 0.5.
        EXPECT_FLOAT_EQ(values[(box.y + box.height / 2) * 640 + box.x + box.width / 2], 1.0f);
        EXPECT_FLOAT_EQ(values[0 * 640 + 0], box.x > 0 || box.y > 0 ? -1.0f : 1.0f);
        EXPECT_FLOAT_EQ(values[(box.y + box.height - 1) * 640 + box.x + box.width - 1], 1.0f);

        // Rows of fewer than five values carry no box and score, and aren't read.
        KXCoreMLTensor narrow(KXCoreMLShape {3, 4}, kKXCoreMLTensorFloat32);
        EXPECT_EQ(detector->outputDataFromTensor({}, CFSTR("boxes"), 0, narrow), kKXErrBadData);
        EXPECT_TRUE(detector->facesForImage(0).empty());
    }
}

TEST(AIFace, OutputsOfAnotherFormAreNotReadPastTheirEnd)
{
    // Two-byte values read as floats, or a single dimension read as rows of five, would run past the output.
    const KXImagePtr photo = KXImageMake({0, 0, 64, 64}, 8, 3);
    const auto detector = KXMakeShared<KXCoreMLFaceDetector>();
    detector->addImage(photo.get(), nullptr);
    KXCoreMLTensor input(KXCoreMLShape {1, 3, 640, 640}, kKXCoreMLTensorFloat32);
    ASSERT_OK(detector->inputDataToTensor({}, CFSTR("input"), 0, input));
    const GuardedTensor halves(KXCoreMLShape {1, 4, 5}, kKXCoreMLTensorFloat16);
    EXPECT_EQ(detector->outputDataFromTensor({}, CFSTR("boxes"), 0, halves.tensor), kKXErrBadData);
    const GuardedTensor flat(KXCoreMLShape {8}, kKXCoreMLTensorFloat32);
    EXPECT_EQ(detector->outputDataFromTensor({}, CFSTR("boxes"), 0, flat.tensor), kKXErrBadData);

    KXCoreMLFace face;
    face.setRect({8, 8, 32, 32});
    const auto landmarker = KXMakeShared<KXCoreMLFaceLandmarker>();
    landmarker->addImage(photo.get(), {face});
    const GuardedTensor heatmapHalves(KXCoreMLShape {1, 68, 4, 4}, kKXCoreMLTensorFloat16);
    EXPECT_EQ(landmarker->outputDataFromTensor({}, CFSTR("heatmaps"), 0, heatmapHalves.tensor), kKXErrBadData);
    const GuardedTensor plane(KXCoreMLShape {2, 2}, kKXCoreMLTensorFloat32);
    EXPECT_EQ(landmarker->outputDataFromTensor({}, CFSTR("heatmaps"), 0, plane.tensor), kKXErrBadData);
    // More heatmaps than a face has landmarks: the first 68 are read and nothing is written past them.
    KXCoreMLTensor many(KXCoreMLShape {1, 70, 4, 4}, kKXCoreMLTensorFloat32);
    std::fill_n(many.data<float>(), 70 * 4 * 4, 0.5f);
    EXPECT_OK(landmarker->outputDataFromTensor({}, CFSTR("heatmaps"), 0, many));
    EXPECT_EQ(landmarker->facesForImage(0)[0].landmarkScores()[67], 0.5f);
}

TEST(AIFace, EyeScoresOfAnotherFormAreNotReadPastTheirEnd)
{
    // The closed and the open score are read as two floats: one float, or two half floats, hold fewer bytes.
    const KXImagePtr photo = KXImageMake({0, 0, 100, 100}, 8, 3);
    KXCoreMLFace face = uprightFace();
    KXCoreMLFace::Landmarks points = face.landmarks();
    points[36] = {30, 40};
    points[39] = {40, 40};
    points[42] = {50, 40};
    points[45] = {60, 40};
    face.setLandmarks(points);
    KXCoreMLFace::LandmarkScores scores {};
    scores.fill(1);
    face.setLandmarkScores(scores);
    const auto eyes = KXMakeShared<KXCoreMLEyeStateDetector>();
    eyes->addImage(photo.get(), {face});
    ASSERT_GT(eyes->batchCount(), 0);
    const GuardedTensor one(KXCoreMLShape {1, 1}, kKXCoreMLTensorFloat32);
    EXPECT_EQ(eyes->outputDataFromTensor({}, CFSTR("eye_state"), 0, one.tensor), kKXErrGeneric);
    const GuardedTensor halves(KXCoreMLShape {1, 2}, kKXCoreMLTensorFloat16);
    EXPECT_EQ(eyes->outputDataFromTensor({}, CFSTR("eye_state"), 0, halves.tensor), kKXErrGeneric);
}

namespace {

/// Candidates in the letterboxed input of a 1000 × 500 photo, whose letterbox is (0, 160, 640, 320).
const std::vector<float> kCandidates {
    100, 200, 300, 280, 0.9f,    // Kept: (156.25, 62.5, 312.5, 125) in the photo.
    110, 200, 310, 280, 0.8f,    // Overlaps the first: suppressed.
    400, 300, 480, 420, 0.65f,   // Kept, just.
    500, 170, 600, 200, 0.6499f, // Too unsure.
};

constexpr int kHeatmapChannels = 70;

/// Each heatmap of 4 × 4 peaks in one cell; the first has a second, equal peak later, which wins.
std::vector<float> heatmaps(float peak)
{
    std::vector<float> values(size_t(kHeatmapChannels) * 16, 0.0f);
    for (int c = 0; c < kHeatmapChannels; ++c)
        values[size_t(c) * 16 + size_t((c / 4) % 4) * 4 + size_t(c % 4)] = peak;
    values[15] = peak;
    return values;
}

class AIFacePipelineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        const QString folder = sFolder->path();
        registerModelArchive(writeModelArchive(
            folder, "FaceDetector", problemManifest("face-detection", 1),
            OnnxWriter::constants("image", {{1}, {3}, {640}, {640}}, {{"boxes", {1, 4, 5}, kCandidates}})));
        registerModelArchive(
            writeModelArchive(folder, "FaceLandmarker", problemManifest("face-landmarker", 1),
                              OnnxWriter::constants("image", {{1}, {3}, {256}, {256}},
                                                    {{"heatmaps", {1, kHeatmapChannels, 4, 4}, heatmaps(0.8f)}})));
        const QByteArray preprocessing = R"(<key>preprocessing</key><dict><key>image_mean</key><array><real>0</real>
<real>0</real><real>0</real><real>0</real></array></dict>)";
        registerModelArchive(writeModelArchive(
            folder, "EyeState", problemManifest("eye-state-detection", 1, preprocessing),
            OnnxWriter::constants("image", {{1}, {3}, {24}, {24}},
                                  {{"blurred_sharp", {1, 2}, {9, 9}}, {"eye_state", {1, 2}, {0.2f, 0.8f}}})));
    }
    static void TearDownTestSuite()
    {
        delete sFolder;
        sFolder = nullptr;
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

TEST(AIFacePipelineDeathTest, WithoutTheInferenceServiceDetectionFailsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QTemporaryDir folder;
            registerModelArchive(writeModelArchive(
                folder.path(), "FaceDetector", problemManifest("face-detection", 1),
                OnnxWriter::constants("image", {{1}, {3}, {640}, {640}}, {{"boxes", {1, 4, 5}, kCandidates}})));
            const KXImagePtr photo = KXImageMake({0, 0, 100, 50}, 8, 3);
            std::vector<std::vector<KXCoreMLFace>> faces;
            std::promise<int> done;
            std::future<int> status = done.get_future();
            std::thread([&] {
                done.set_value(KXCoreMLFaceDetectionPipeline({photo.get()}, nullptr, 1, nullptr,
                                                             kKXFaceDetectionPipelineNone, faces));
            }).detach();
            // No worker runs the job: a synchronous schedule would wait for it for ever.
            if (status.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
                std::fprintf(stderr, "still waiting after 30 s\n");
                std::_Exit(2);
            }
            std::fprintf(stderr, "status %d\n", status.get());
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "status 1025");
}

TEST_F(AIFacePipelineTest, DetectionFindsTheConfidentFacesInPhotoPixels)
{
    const KXImagePtr photo = KXImageMake({0, 0, 1000, 500}, 8, 3);
    std::vector<std::vector<KXCoreMLFace>> faces {{KXCoreMLFace()}, {}, {}};
    ASSERT_OK(KXCoreMLFaceDetectionPipeline({photo.get()}, nullptr, 1, nullptr, kKXFaceDetectionPipelineNone, faces));
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_EQ(faces[0].size(), 2u);
    EXPECT_FLOAT_EQ(faces[0][0].score(), 0.9f);
    const _KXRectF first = faces[0][0].rect();
    EXPECT_NEAR(first.x, 156.25f, 1e-3f);
    EXPECT_NEAR(first.y, 62.5f, 1e-3f);
    EXPECT_NEAR(first.width, 312.5f, 1e-3f);
    EXPECT_NEAR(first.height, 125.0f, 1e-3f);
    EXPECT_FLOAT_EQ(faces[0][1].score(), 0.65f);
    EXPECT_EQ(faces[0][0].landmarkScore(), 0.0f);

    // A cancelled progress runs nothing and gives one empty list per photo.
    const auto cancelled = KXProgressCreate();
    KXProgressSetCancel(cancelled.get());
    ASSERT_OK(KXCoreMLFaceDetectionPipeline({photo.get(), photo.get()}, nullptr, 1, cancelled.get(),
                                            kKXFaceDetectionPipelineEyeState, faces));
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_TRUE(faces[0].empty() && faces[1].empty());
}

TEST_F(AIFacePipelineTest, LandmarksAndEyeStatesFollowDetection)
{
    const KXImagePtr photo = KXImageMake({0, 0, 1000, 500}, 8, 3);
    std::vector<std::vector<KXCoreMLFace>> faces;
    ASSERT_OK(
        KXCoreMLFaceDetectionPipeline({photo.get()}, nullptr, 1, nullptr, kKXFaceDetectionPipelineEyeState, faces));
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_EQ(faces[0].size(), 2u);
    const KXCoreMLFace& face = faces[0][0];
    const _KXRectF crop = KXCoreMLFaceLandmarker::cropForFace(face.rect());
    // Landmark c lies at its heatmap's peak cell (c mod 4, (c / 4) mod 4), in quarters of the crop; the first at the
    // later of its two peaks.
    for (const int c : {0, 5, 36, 67}) {
        const int column = c == 0 ? 3 : c % 4;
        const int row = c == 0 ? 3 : (c / 4) % 4;
        EXPECT_NEAR(face.landmarks()[size_t(c)].x, crop.x + column / 4.0f * crop.width, 1e-2f) << c;
        EXPECT_NEAR(face.landmarks()[size_t(c)].y, crop.y + row / 4.0f * crop.height, 1e-2f) << c;
    }
    EXPECT_NEAR(face.landmarkScore(), 0.8f, 1e-6f);
    // Both eyes were evaluated: the model's closed and open scores, not those of "blurred_sharp".
    EXPECT_FLOAT_EQ(face.leftEyeState().closedScore, 0.2f);
    EXPECT_FLOAT_EQ(face.leftEyeState().openScore, 0.8f);
    EXPECT_FLOAT_EQ(face.rightEyeState().openScore, 0.8f);
    EXPECT_TRUE(face.eyesOpen());

    // Crop of a face box, squared above its centre.
    const _KXRectF squared = KXCoreMLFaceLandmarker::cropForFace({100, 100, 100, 95});
    EXPECT_NEAR(squared.width, 200, 1e-3f);
    EXPECT_NEAR(squared.x, 50, 1e-3f);
    EXPECT_NEAR(squared.y + squared.height / 2, 100 + 95 * 0.38f, 1e-3f);
}

TEST_F(AIFacePipelineTest, TheEnhancerCutsTheAlignedFaceAndFadesItOut)
{
    registerModelArchive(writeModelArchive(sFolder->path(), "FaceRestore", kOneOnnxModelManifest,
                                           OnnxWriter::identity({{1}, {3}, {512}, {512}})));
    const KXImagePtr photo = gradient(200, 160);
    // The other landmarks on the nose, so that the farthest lie at the eyes and the mouth.
    KXCoreMLFace face = uprightFace();
    KXCoreMLFace::Landmarks points = face.landmarks();
    for (_KXPointF& point : points)
        if (point.x == 0 && point.y == 0)
            point = {50, 48};
    face.setLandmarks(points);
    KXCoreMLEnhancedFace enhanced;
    enhanced.setFace(face);
    EXPECT_TRUE(enhanced.defaultEnabled());
    const auto enhancer = KXMakeShared<KXCoreMLFaceEnhancer>();
    enhancer->addImage(photo.get(), nullptr, {enhanced});
    EXPECT_EQ(enhancer->batchCount(), 1);
    KXCoreMLInferenceJob job;
    job.setModelID(CFSTR("FaceRestore"));
    job.setProvider(enhancer.get());
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));

    const KXCoreMLEnhancedFace& done = enhancer->enhancedFacesForImage(0).front();
    const KXImagePtr original = done.originalImage();
    const KXImagePtr restored = done.enhancedImage();
    ASSERT_TRUE(original && restored);
    ASSERT_EQ(original->bounds(), (_KXRect {0, 0, 512, 512}));
    ASSERT_EQ(original->planes(), 4);
    // The crop shows the alignment square (10, 2) to (90, 82) of the photo: pixel (256, 256) shows (50, 42).
    const uint8_t* middle = original->pixel<uint8_t>(256, 256);
    EXPECT_NEAR(middle[0], 50, 1);
    EXPECT_NEAR(middle[1], 42, 1);
    // The identity model gives the crop back; both carry the same alpha.
    int largest = 0;
    for (int y = 0; y < 512; y += 5)
        for (int x = 0; x < 512; x += 5)
            for (int c = 0; c < 4; ++c)
                largest = std::max(
                    largest, std::abs(int(original->pixel<uint8_t>(x, y)[c]) - int(restored->pixel<uint8_t>(x, y)[c])));
    EXPECT_LE(largest, 1);
    // Opaque at the face's centre, clear at the crop's first row and far from the face.
    const _KXPointF centre = done.face().transformed(KXMatrix4x4FInvert(done.transform())).faceCenter();
    EXPECT_EQ(original->pixel<uint8_t>(int(centre.x), int(centre.y))[3], 255);
    EXPECT_EQ(original->pixel<uint8_t>(256, 0)[3], 0);
    EXPECT_EQ(original->pixel<uint8_t>(500, 500)[3], 0);

    // The archive keeps the face, the choice and the amount, which defaults to 1.
    CFDictionaryRef raw = nullptr;
    ASSERT_OK(done.createInfo(raw));
    const CFMutableDictionaryPtr info = KXAdoptC(const_cast<CFDictionary*>(raw))->copy();
    info->remove(CFSTR("amount"));
    info->set(CFSTR("enabled"), false);
    KXCoreMLEnhancedFace loaded;
    loaded.setAmount(0.3f);
    ASSERT_OK(loaded.loadInfo(info.get()));
    EXPECT_FALSE(loaded.enabled());
    EXPECT_FLOAT_EQ(loaded.amount(), 1.0f);
    EXPECT_EQ(loaded.face().landmarks()[48], done.face().landmarks()[48]);
    // An archive without its face is refused, not read.
    info->remove(CFSTR("face"));
    EXPECT_EQ(KXCoreMLEnhancedFace().loadInfo(info.get()), kKXErrBadParam);
}
