/*
 * Tests subject masks from the photo to the cached result, with a generated model that finds the
 * subject where the photo is blue. SubjectCtrlr supplies the photo and counts its renders, and
 * those counts tell a newly made mask from a cached one. The fixture's tests share one settings
 * cache, so each uses model IDs of its own to keep its masks apart. The last two tests run no
 * inference: one feeds a tensor straight to the selector, the other checks what is refused.
 */
#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/IKXPhotoSettingsCache.h"
#include "Common/KXCoreML/Features/KXCoreMLSubjectSelect.h"
#include "Common/KXCoreML/Features/KXSubjectMask.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 24;

/// Blue on the left half, where the generated model finds the subject; `blue` 0 leaves no subject.
KXImagePtr subjectPhoto(uint16_t blue)
{
    // Only columns 0 to 15 get a blue value. The right half keeps what KXImageMake gave it, which
    // has to be black for the model to find nothing there.
    KXImagePtr photo = KXImageMake({0, 0, kWidth, kHeight}, 16, 3);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth / 2; ++x)
            photo->pixel<uint16_t>(x, y)[2] = blue;
    return photo;
}

// Stands in for the filter stack. The mask reads photo, scale and version from it and writes the
// version it used back, so a test sets the fields before initialize() and reads version and
// counters after makePixels().
class SubjectCtrlr final : public IKXCoreStackCtrlr {
public:
    _KXRectF origImageRectAt100() override { return {0, 0, kWidth, kHeight}; }
    QString modelID() override { return model; }
    float relative100Scale() override { return relativeScale; }
    int maxCPUs() override { return 2; }
    int subjectMaskVersion() override { return version; }
    void setSubjectMaskVersion(int used) override { version = used; }
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        out = nullptr;
        if (name != "original_image_with_heal")
            return kKXErrNotFound;
        // The guide for the refinement and the model's input are requested under the same image
        // name, so the render ID has to tell them apart. Without a `guide` the photo serves as its
        // own.
        if (params.renderID() == "SelectSubjectOriginal") {
            ++guideRenders;
            EXPECT_FLOAT_EQ(params.scaleFactor(), 1.0f);
            out = KXCoreImage::imageFromKXImage((guide ? guide : photo).get()).detach();
            return kKXNoError;
        }
        // Counts only renders of the model's input; guide renders have their own counter and have
        // returned by now.
        ++renders;
        out = KXCoreImage::imageFromKXImage(photo.get()).detach();
        return kKXNoError;
    }

    KXImagePtr photo;
    KXImagePtr guide;
    int guideRenders = 0;
    QString model = "subject-photo";
    float relativeScale = 1;
    int version = 0;
    int renders = 0;
};

class AISubjectTest : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        sFolder = new QTemporaryDir;
        // Placed in the temporary folder, the cache starts empty, so masks from an earlier run
        // can't be mistaken for new ones.
        ASSERT_OK(openPhotoSettingsCacheBelow(sFolder->filePath("cache")));
        // The subject is where the photo is blue, at 16 × 16.
        const QByteArray preprocessing = R"(<key>preprocessing</key><dict>
<key>image_size</key><integer>16</integer>
<key>image_mean</key><array><real>0</real><real>0</real><real>0</real><real>0</real></array>
<key>image_std</key><array><real>1</real><real>1</real><real>1</real><real>1</real></array></dict>)";
        // The version 3 given here is the one the controller is told and the one that ends the key
        // "aimodel-subject-select-3". Means of 0 and deviations of 1 leave the pixel values as
        // they are.
        registerModelArchive(writeModelArchive(sFolder->path(), "SubjectSelect3",
                                               problemManifest("subject-select", 3, preprocessing),
                                               OnnxWriter::subjectSelector(16, 1288, {0, 0, 1}, 0)));
    }
    static void TearDownTestSuite()
    {
        delete sFolder;
        sFolder = nullptr;
    }

    static inline QTemporaryDir* sFolder = nullptr;
};

} // namespace

TEST_F(AISubjectTest, TheSubjectMaskIsMadeOnceAndThenComesFromTheCache)
{
    SubjectCtrlr ctrlr;
    ctrlr.photo = subjectPhoto(65535);
    KXSubjectMask mask;
    ASSERT_OK(mask.initialize(&ctrlr, nullptr));
    ASSERT_OK(mask.makePixels());
    EXPECT_EQ(ctrlr.version, 3) << "the latest version is used and told";
    EXPECT_EQ(mask.createGlobalAIModelKey(), "aimodel-subject-select-3");
    EXPECT_TRUE(mask.valid());
    EXPECT_FLOAT_EQ(mask.cachedPixelsMag(), 1.0f);
    ASSERT_TRUE(mask.pixels());
    const KXImagePtr pixels = mask.pixels();
    EXPECT_EQ(pixels->bounds(), (_KXRect {0, 0, kWidth, kHeight}));
    EXPECT_EQ(pixels->depth(), 16);
    // Columns 3 and 28 lie well away from the edge at column 16, where scaling up from the model's
    // 16 × 16 could blend the two halves.
    EXPECT_EQ(pixels->pixel<uint16_t>(3, 12)[0], 65535);
    EXPECT_EQ(pixels->pixel<uint16_t>(28, 12)[0], 0);
    EXPECT_EQ(ctrlr.renders, 1);

    // A second object has no pixels of its own, so an unchanged render count means that the mask
    // came from the cache.
    KXSubjectMask again;
    ASSERT_OK(again.initialize(&ctrlr, nullptr));
    ASSERT_OK(again.makePixels());
    EXPECT_EQ(ctrlr.renders, 1) << "the cached mask is taken";
    ASSERT_TRUE(again.pixels());
    EXPECT_EQ(again.pixels()->pixel<uint16_t>(3, 12)[0], 65535);

    // Refused on request: made again.
    KXSubjectMask fresh;
    ASSERT_OK(fresh.initialize(&ctrlr, nullptr));
    // Makes the mask pass over the entry that `again` has just used, which the second render
    // proves.
    fresh.setAlwaysRegenerate100(true);
    ASSERT_OK(fresh.makePixels());
    EXPECT_EQ(ctrlr.renders, 2);
}

TEST_F(AISubjectTest, AtFullSizeTheMaskIsRefinedAlongTheGuidesEdgesWhenConfigured)
{
    startDefaultConfig();
    const auto config = KXMakeShared<KXConfig>();
    ASSERT_OK(config->initialize(kKXProductPriskLayers));
    ASSERT_OK(config->setValueBool("subject_select", "apply_joint_bilateral", true));
    ASSERT_OK(config->setValueFloat("subject_select", "spatial_sigma", 2));
    ASSERT_OK(config->setValueFloat("subject_select", "range_sigma", 0.01f));
    // loadConfig is static, so the settings reach masks made later too, in other tests as well. A
    // change to `config` counts only once it has been loaded, which is why each switch below is
    // followed by another load.
    KXSubjectMask::loadConfig(config.get());
    // A flat guide has no edge, so the mask's edge softens over the window (2.5 × 2 pixels).
    SubjectCtrlr ctrlr;
    ctrlr.model = "refined-photo";
    ctrlr.photo = subjectPhoto(65535);
    ctrlr.guide = KXImageMake({0, 0, kWidth, kHeight}, 16, 3);
    KXSubjectMask mask;
    ASSERT_OK(mask.initialize(&ctrlr, nullptr));
    const int made = mask.makePixels();
    // Off again before any check can end the test.
    ASSERT_OK(config->setValueBool("subject_select", "apply_joint_bilateral", false));
    ASSERT_OK(config->setValueFloat("subject_select", "spatial_sigma", 6));
    KXSubjectMask::loadConfig(config.get());
    ASSERT_OK(made);
    EXPECT_EQ(ctrlr.guideRenders, 1);
    ASSERT_TRUE(mask.pixels());
    const KXImagePtr pixels = mask.pixels();
    EXPECT_EQ(pixels->bounds(), (_KXRect {0, 0, kWidth, kHeight}));
    const auto at = [&](int x) { return int(pixels->pixel<uint16_t>(x, 12)[0]); };
    // The edge lies between columns 15 and 16. Columns 2 and 29 are beyond the reach of the window
    // and keep their values to within 300, while 15 and 16 must each have moved by more than 3000
    // towards the other side.
    EXPECT_NEAR(at(2), 65535, 300);
    EXPECT_NEAR(at(29), 0, 300);
    EXPECT_LT(at(15), 65535 - 3000);
    EXPECT_GT(at(16), 3000);

    // Below full size the model's mask stands.
    SubjectCtrlr small;
    small.model = "refined-small";
    small.relativeScale = 0.75f;
    small.photo = subjectPhoto(65535);
    // With a guide at hand, a count of 0 shows that none was asked for.
    small.guide = ctrlr.guide;
    KXSubjectMask unrefined;
    ASSERT_OK(unrefined.initialize(&small, nullptr));
    // Has to be on again here: with the refinement off, no guide would be rendered at full size
    // either, and the check would prove nothing.
    ASSERT_OK(config->setValueBool("subject_select", "apply_joint_bilateral", true));
    KXSubjectMask::loadConfig(config.get());
    const int plain = unrefined.makePixels();
    ASSERT_OK(config->setValueBool("subject_select", "apply_joint_bilateral", false));
    KXSubjectMask::loadConfig(config.get());
    ASSERT_OK(plain);
    EXPECT_EQ(small.guideRenders, 0);
}

TEST_F(AISubjectTest, APhotoWithoutASubjectKeepsThatAnswer)
{
    SubjectCtrlr ctrlr;
    ctrlr.model = "no-subject";
    ctrlr.photo = subjectPhoto(0);
    // The first pass stores the answer at full scale. The second uses a new mask object at 0.75,
    // so it can know the answer only from the cache.
    for (const float scale : {1.0f, 0.75f}) {
        ctrlr.relativeScale = scale;
        KXSubjectMask mask;
        ASSERT_OK(mask.initialize(&ctrlr, nullptr));
        // Finding no subject is a result, not a failure: the call succeeds, while valid() is false
        // and there are no pixels.
        ASSERT_OK(mask.makePixels());
        EXPECT_FALSE(mask.valid());
        EXPECT_FALSE(mask.pixels());
    }
    EXPECT_EQ(ctrlr.renders, 1) << "the cached answer of no subject is reused at any scale";
}

TEST(AISubjectSelect, AMaskHoldsASubjectFromAFifthOfFullScale)
{
    struct Case {
        float largest;
        bool validate;
        bool valid;
    };
    // A fifth of 65535 is 13107; the first two cases lie half a 16-bit step on either side of it.
    // The third shows that without validation even an empty mask passes.
    const Case cases[] = {
        {13106.5f / 65535, true, false},
        {13107.5f / 65535, true, true},
        {0, false, true},
    };
    for (const Case& item : cases) {
        const auto select = KXMakeShared<KXCoreMLSubjectSelect>();
        select->setValidateMask(item.validate);
        // The rectangle sets the size of the result: the 4 × 4 output below comes back as a 16 ×
        // 16 image.
        select->addImage(KXSharedPtrC<__KXImage>(KXImageMake({0, 0, 8, 8}, 16, 3)), nullptr, {0, 0, 16, 16});
        KXCoreMLTensor tensor(KXCoreMLShape {1, 1, 4, 4}, kKXCoreMLTensorFloat32);
        std::fill_n(tensor.data<float>(), 16, 0.0f);
        // Index 5 is row 1, column 1 of the 4 × 4 map. All other values are 0, which makes this
        // one the largest.
        tensor.data<float>()[5] = item.largest;
        ASSERT_OK(select->outputDataFromTensor({}, CFSTR("mask"), 0, tensor));
        EXPECT_EQ(select->subjectImageValid(0), item.valid) << item.largest;
        EXPECT_EQ(KXImageGetBounds(select->subjectImage(0).get()), (_KXRect {0, 0, 16, 16}));
    }
}

TEST(AISubjectMask, RefusesWhatItCannotTake)
{
    // A mask that was never given its controller has no photo to make or turn; without the photo settings cache
    // there is nowhere to copy or turn one.
    KXSubjectMask unset;
    // A refused initialize leaves the mask without a controller, the state that the next three
    // checks rely on.
    EXPECT_EQ(unset.initialize(nullptr, nullptr), kKXErrBadParam);
    EXPECT_EQ(unset.makePixels(), kKXErrNoObject);
    EXPECT_FALSE(unset.pixels());
    // Asked while the cache instance hasn't been touched yet, so the status concerns the
    // controller alone.
    EXPECT_EQ(unset.rotate(KXCoreRotateParams()), kKXErrNoObject);
    IKXPhotoSettingsCache* const shared = IKXPhotoSettingsCache::instance();
    IKXPhotoSettingsCache::setInstance(nullptr);
    // The deleter runs even though the pointer is null, which puts the shared instance back when
    // the test ends.
    const std::shared_ptr<void> restore(nullptr, [shared](void*) { IKXPhotoSettingsCache::setInstance(shared); });
    EXPECT_EQ(unset.makeUnique(QStringLiteral("photo"), QStringLiteral("copy")), kKXErrNotReady);
}
