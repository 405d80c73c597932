#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"

#include <QTemporaryDir>

/// Sets the photo and the selection, which only a matting's own run sets otherwise.
struct KXCoreMLImageMattingParamsTestAccess {
    static void setImages(KXCoreMLImageMattingParams& params, __KXImage* image, __KXImage* mask)
    {
        params.setInputImage(image);
        params.setInputMask(mask);
    }
};

namespace {

constexpr int kSide = 64;

class AIMattingTest : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        // The whole-photo model gives back the selection it is prompted with.
        const QByteArray preprocessing = R"(<key>preprocessing</key><dict>
<key>image_mean</key><array><real>0</real><real>0</real><real>0</real><real>0</real></array>
<key>image_std</key><array><real>1</real><real>1</real><real>1</real><real>1</real></array></dict>)";
        registerModelArchive(writeModelArchive(sFolder->path(), "ImageMatting2",
                                               problemManifest("image-matting", 2, preprocessing),
                                               OnnxWriter::promptedMatting(kSide, {1, 0, 0}, 0)));
    }
    static void TearDownTestSuite()
    {
        delete sFolder;
        sFolder = nullptr;
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

TEST(AIMatting, AFailedPreparationEndsWithItsOwnCode)
{
    // The model calls didEvaluate with the failure of willEvaluate, before any mask was made.
    const auto matting = KXMakeShared<KXCoreMLImageMatting>();
    EXPECT_EQ(matting->didEvaluate({}, nullptr, kKXErrGeneric, nullptr), kKXErrGeneric);
    EXPECT_FALSE(matting->outputMask());
}

TEST(AIMatting, RefusesWhatItCannotTake)
{
    // Before its preparation a matting has no tile for any batch, and no output to write a batch into.
    const auto matting = KXMakeShared<KXCoreMLImageMatting>();
    KXCoreMLImageMattingParams params;
    params.setMattingVersion(0);
    KXCoreMLInferenceJob job;
    ASSERT_OK(matting->initialize(params, job));
    KXCoreMLTensor tensor(KXCoreMLShape {1, 3, 4, 4}, kKXCoreMLTensorFloat32);
    EXPECT_EQ(matting->inputDataToTensor({}, CFSTR("image"), 0, tensor), kKXErrBadParam);
    EXPECT_EQ(matting->outputDataFromTensor({}, CFSTR("mask"), 0, tensor), kKXErrBadParam);
    EXPECT_FALSE(matting->outputMask());

    // Prepared with a trimap, it refuses a trimap input that can't hold the three one-hot channels of each pixel,
    // rather than write them past the tensor's end.
    const KXImagePtr photo = KXImageMake({0, 0, 8, 8}, 16, 4);
    const KXImagePtr selection = KXImageMake({0, 0, 8, 8}, 16, 1);
    KXImageFillColor(selection, {1, 1, 1, 1}, 0, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            *selection->pixel<uint16_t>(x, y) = 0;
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    KXCoreMLImageMattingParamsTestAccess::setImages(params, photo, selection);
    params.setColorProfile(srgb.get());
    ASSERT_OK(matting->initialize(params, job));
    ASSERT_OK(matting->willEvaluate({}, nullptr, nullptr));
    const struct {
        const char* what;
        KXCoreMLShape shape;
        KXCoreMLTensorDataType type;
        int code;
    } rows[] = {
        {"two channels", {1, 2, 8, 8}, kKXCoreMLTensorFloat32, kKXErrBadData},
        {"one channel", {1, 1, 8, 8}, kKXCoreMLTensorFloat32, kKXErrBadData},
        {"half floats, which the processor refuses", {1, 3, 8, 8}, kKXCoreMLTensorFloat16, kKXErrBadParam},
        {"three channels of floats", {1, 3, 8, 8}, kKXCoreMLTensorFloat32, kKXNoError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KXCoreMLTensor trimap(row.shape, row.type);
        EXPECT_EQ(matting->inputDataToTensor({}, CFSTR("trimap"), 0, trimap), row.code);
    }
}

TEST_F(AIMattingTest, TheWholePhotoModelsResultFollowsThePhotosEdges)
{
    // A flat photo has no edge for the selection's to follow, so the refinement softens it over the spatial window
    // (2.5 × 6 pixels), and leaves what lies farther away.
    KXImagePtr photo = KXImageMake({0, 0, kSide, kSide}, 8, 3);
    ASSERT_OK(KXImageFillColor(photo.get(), {0.5f, 0.5f, 0.5f, 1}, 0, 2));
    KXImagePtr selection = KXImageMake({0, 0, kSide, kSide}, 16, 1);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide / 2; ++x)
            selection->pixel<uint16_t>(x, y)[0] = 65535;
    int latest = 0;
    ASSERT_OK(KXCoreMLImageMatting::latestVersion(latest));
    EXPECT_EQ(latest, 3) << "version 2 is offered as 3";
    for (const int version : {2, 3}) {
        __KXImage* made = nullptr;
        ASSERT_OK(KXCoreMLImageMatting::createRefinedMaskPixels(photo.get(), nullptr, selection.get(), version, 0, 2,
                                                                nullptr, made))
            << version;
        const KXImagePtr refined = KXAdoptC(made);
        ASSERT_TRUE(refined);
        EXPECT_EQ(refined->bounds(), (_KXRect {0, 0, kSide, kSide}));
        const auto at = [&](int x) { return int(refined->pixel<uint16_t>(x, kSide / 2)[0]); };
        EXPECT_NEAR(at(2), 65535, 300) << version;
        EXPECT_NEAR(at(61), 0, 300) << version;
        EXPECT_NEAR(at(31) + at(32), 65535, 2000) << version << ": the edge lies between the two";
        EXPECT_LT(at(28), 65535 - 3000) << version << ": softened inside";
        EXPECT_GT(at(35), 3000) << version << ": and outside";
        EXPECT_GT(at(28), at(31));
        EXPECT_GT(at(32), at(35));
    }
}

TEST_F(AIMattingTest, AnEdgeOfThePhotoKeepsTheSelectionSharp)
{
    // Where the photo has the selection's edge, the range weight keeps the two sides apart.
    KXImagePtr photo = KXImageMake({0, 0, kSide, kSide}, 8, 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide / 2; ++x)
            for (int c = 0; c < 3; ++c)
                photo->pixel<uint8_t>(x, y)[c] = 255;
    KXImagePtr selection = KXImageMake({0, 0, kSide, kSide}, 16, 1);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide / 2; ++x)
            selection->pixel<uint16_t>(x, y)[0] = 65535;
    __KXImage* made = nullptr;
    ASSERT_OK(
        KXCoreMLImageMatting::createRefinedMaskPixels(photo.get(), nullptr, selection.get(), 2, 0, 2, nullptr, made));
    const KXImagePtr refined = KXAdoptC(made);
    ASSERT_TRUE(refined);
    EXPECT_NEAR(refined->pixel<uint16_t>(30, 10)[0], 65535, 300);
    EXPECT_NEAR(refined->pixel<uint16_t>(33, 10)[0], 0, 300);
}
