#include "Common/KXCoreImage/Bundles/KXCoreStackBundlePortrait.h"
#include "Common/KXCoreImage/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreML/Features/KXCoreMLFace.h"
#include "Common/KXCoreML/Features/KXCoreMLFaceDetectionPipeline.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

/// One confident face in the letterboxed input of a photo twice as wide as high.
const std::vector<float> kCandidates {100, 200, 300, 280, 0.9f};

constexpr int kHeatmapChannels = 70;

/// Heatmaps of 4 × 4, each peaking in one cell, so that the landmarks spread over the face's crop.
std::vector<float> heatmaps()
{
    std::vector<float> values(size_t(kHeatmapChannels) * 16, 0.0f);
    for (int c = 0; c < kHeatmapChannels; ++c)
        values[size_t(c) * 16 + size_t((c / 4) % 4) * 4 + size_t(c % 4)] = 0.8f;
    return values;
}

/// Face bundles made from the face models' landmarks.
class StackFaceLandmarks : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        if (KXCoreStackCtrlr::bundleInfos("group_portrait").empty())
            ASSERT_OK(PCStackCtrlr::registerModel(&pcTestHost()));
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        const QString folder = sFolder->path();
        registerModelArchive(writeModelArchive(
            folder, "FaceDetector", problemManifest("face-detection", 1),
            OnnxWriter::constants("image", {{1}, {3}, {640}, {640}}, {{"boxes", {1, 1, 5}, kCandidates}})));
        registerModelArchive(
            writeModelArchive(folder, "FaceLandmarker", problemManifest("face-landmarker", 1),
                              OnnxWriter::constants("image", {{1}, {3}, {256}, {256}},
                                                    {{"heatmaps", {1, kHeatmapChannels, 4, 4}, heatmaps()}})));
    }
    static void TearDownTestSuite()
    {
        delete sFolder;
        sFolder = nullptr;
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

// The eye and lip corners of a face bundle are the face model's landmarks, brought from detection space to the photo
// at 100 %.
TEST_F(StackFaceLandmarks, TheFaceModelsLandmarksPlaceTheEyesAndLips)
{
    const _KXRectF rect {0, 0, 900, 450};
    // The photo in pixel space, twice the detection image, whose longer side is 900.
    const KXImagePtr photo = KXImageMake({0, 0, 1800, 900}, 16, 3);
    KXImageFillColor(photo.get(), {0.8f, 0.6f, 0.5f, 1}, 0, 2);
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(photo.get());
    std::vector<KXSharedPtrCpp<KXCoreStackBundle>> faces;
    const LogCapture log;
    ASSERT_OK(KXCoreStackGroupPortrait::createFaceBundles(KXExploreKey(), image.get(), rect, false, faces, nullptr))
        << log.text();
    ASSERT_EQ(faces.size(), 1u) << log.text();
    auto* const face = dynamic_cast<KXCoreStackBundlePortrait*>(faces.front().get());
    ASSERT_TRUE(face && face->eyeFilter() && face->mouthFilter());

    // The same models over the detection image give the landmarks in its space, here that of the photo at 100 %.
    const KXImagePtr detection = KXImageMake({0, 0, 900, 450}, 8, 3);
    std::vector<std::vector<KXCoreMLFace>> found;
    ASSERT_OK(KXCoreMLFaceDetectionPipeline({detection.get()}, nullptr, 1, nullptr, kKXFaceDetectionPipelineLandmarks,
                                            found));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].size(), 1u);
    const KXCoreMLFace::Landmarks& points = found[0][0].landmarks();
    ASSERT_NE(points[0].x, 0) << "the record has landmarks";
    const auto full = [&](int k) { return points[size_t(k)]; };
    const auto expectAt = [](_KXPointF actual, _KXPointF expected, const char* what) {
        EXPECT_NEAR(actual.x, expected.x, 0.05f) << what;
        EXPECT_NEAR(actual.y, expected.y, 0.05f) << what;
    };
    expectAt(face->eyeFilter()->rightLeft(), full(36), "right eye, outer corner");
    expectAt(face->eyeFilter()->paramKXPointF(kKXEyeEnhancerRightRight), full(39), "right eye, inner corner");
    expectAt(face->eyeFilter()->paramKXPointF(kKXEyeEnhancerLeftLeft), full(42), "left eye, inner corner");
    expectAt(face->eyeFilter()->paramKXPointF(kKXEyeEnhancerLeftRight), full(45), "left eye, outer corner");
    expectAt(face->mouthFilter()->left(), full(48), "mouth, left corner");
    expectAt(face->mouthFilter()->paramKXPointF(kKXMouthEnhancerRight), full(54), "mouth, right corner");
    EXPECT_TRUE(face->autoDetected());
}
