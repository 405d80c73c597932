#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreML/Features/KXCoreMLFace.h"
#include "Common/KXCoreML/Features/KXCoreMLFaceDetectionPipeline.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFArray.h"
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

/// Face models installed beside the cascade face finder.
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

// Face bundles come from the catalog's records or the cascade face finder alone: face models that would find a face
// on any picture are not asked, so a flat picture, on which the cascade finds none, gives no face bundle.
TEST_F(StackFaceLandmarks, TheFaceModelsAreNotAskedForFaceBundles)
{
    const _KXRectF rect {0, 0, 900, 450};
    const KXImagePtr photo = KXImageMake({0, 0, 1800, 900}, 16, 3);
    KXImageFillColor(photo.get(), {0.8f, 0.6f, 0.5f, 1}, 0, 2);
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(photo.get());

    // The models are installed and find their face on this very picture.
    const KXImagePtr detection = KXImageMake({0, 0, 900, 450}, 8, 3);
    std::vector<std::vector<KXCoreMLFace>> found;
    ASSERT_OK(KXCoreMLFaceDetectionPipeline({detection.get()}, nullptr, 1, nullptr, kKXFaceDetectionPipelineLandmarks,
                                            found));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].size(), 1u);

    CFArray* faces = nullptr;
    const LogCapture log;
    ASSERT_OK(KXCoreStackGroupPortrait::createFaceBundles(KXExploreKey(), image.get(), rect, false, faces, nullptr))
        << log.text();
    const CFMutableArrayPtr held = CFMutableArrayPtr::adopt(faces);
    ASSERT_TRUE(held) << "a search that finds nothing still gives an array";
    EXPECT_EQ(held->count(), 0) << held->count() << " face bundles from a flat picture";
}
