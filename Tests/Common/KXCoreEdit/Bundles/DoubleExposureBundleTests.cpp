/*
 * Checks how the double exposure and motion bundles make, reuse, copy and archive the masks that
 * models generate for them. The first test runs no model and works on the version numbers alone.
 * The others share a suite that starts the inference service and registers two small generated
 * models; they put their bundles in a group under a controller that supplies the photo and counts
 * the requests for depth input.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDoubleExposure.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleMotion.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDoubleExposure.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Passed to createInfo() to mark the archive as a preset, in which the two model versions must be
// absent.
class PresetDelegate final : public IKXCoreStackCreateArchiveDelegate {
public:
    KXCoreStackArchiveContext context() override { return kKXCoreStackArchiveContextPreset; }
};

} // namespace

TEST(DoubleExposureBundle, ArchivesItsModelVersionsOutsidePresetsAndKeepsThemOverArchivesWithout)
{
    auto bundle = KXDynamicCast<KXCoreStackBundleDoubleExposure>(
        makeBundle("bundle_double_exposure", {"KXCoreFilterDoubleExposure"}));
    ASSERT_TRUE(bundle && bundle->doubleExposureFilter());
    EXPECT_TRUE(bundle->needMaskGeneration()) << "no cached item yet";
    EXPECT_FALSE(bundle->mobileSafe());

    CFMutableDictionaryPtr info;
    ASSERT_OK(bundle->createInfo(nullptr, info));
    // Without a delegate both keys are written even before a mask exists, and -1 then stands for
    // no version.
    EXPECT_EQ(info->find<int32_t>(CFSTR("depth_generation_version")), -1);
    EXPECT_EQ(info->find<int32_t>(CFSTR("subject_id_version")), -1);
    PresetDelegate preset;
    CFMutableDictionaryPtr presetInfo;
    ASSERT_OK(bundle->createInfo(&preset, presetInfo));
    EXPECT_FALSE(presetInfo->contains(CFSTR("depth_generation_version")));
    EXPECT_FALSE(presetInfo->contains(CFSTR("subject_id_version")));

    // The archive is edited to values other than -1, so the load below cannot pass on the bundle's
    // initial state.
    info->set(CFSTR("depth_generation_version"), int32_t(3));
    info->set(CFSTR("subject_id_version"), int32_t(2));
    ASSERT_OK(bundle->loadInfo(nullptr, info));
    EXPECT_EQ(bundle->depthGenerationVersion(), 3);
    EXPECT_EQ(bundle->subjectIDVersion(), 2);
    // presetInfo lacks both keys, so the 3 loaded just before has to survive; a reload that fell
    // back to -1 would show here.
    ASSERT_OK(bundle->reloadInfo(presetInfo));
    EXPECT_EQ(bundle->depthGenerationVersion(), 3) << "an archive without the versions leaves them";

    bundle->setVisualizeDepth(true);
    EXPECT_TRUE(bundle->doubleExposureFilter()->visualizeDepth());
    EXPECT_EQ(bundle->categoryName()->toQString(), QStringLiteral("Light"));
    // A bundle of another kind has no masks to copy.
    EXPECT_EQ(bundle->copyPixels(makeCountingBundle().get(), KXCoreStackCopyParams()), kKXErrBadParam);
}

namespace {

/// A controller of a 64 by 48 photo whose named images are that photo at the asked scale, counting the depth
/// model's inputs, and which keeps the subject mask version it is told.
class PhotoCtrlr final : public TestStackCtrlr {
public:
    PhotoCtrlr() { photo = makeTestPicture({0, 0, 64, 48}, {.depth = 16, .planes = 4}); }
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        // Cleared first, so that both failure returns leave the caller with null rather than an
        // old pointer.
        out = nullptr;
        if (name != "original_image_with_heal")
            return kKXErrNotFound;
        // Only render IDs that begin with "DepthInput" are counted; other requests for the same
        // named image leave the counter alone.
        if (params.renderID().startsWith("DepthInput"))
            ++depthInputs;
        // At a scale of 1 the photo itself is handed on. At 0.5 the 64 by 48 photo gives a picture
        // of 32 by 24, held in pixels, and the photo member stays as it was for the next request.
        KXImagePtr pixels = photo;
        if (params.completeScaleFactor() != 1.0f
            && KXImageCreateScaledImage(photo.get(), params.completeScaleFactor(), pixels.out()) != kKXNoError)
            return kKXErrFailed;
        // detach() gives up the smart pointer's reference without releasing it, so the caller owns
        // the image that it gets through the raw pointer.
        out = KXCoreImage::imageFromKXImage(pixels.get()).detach();
        return kKXNoError;
    }
    QString modelID() override { return model; }
    int maxCPUs() override { return 2; }
    int subjectMaskVersion() override { return version; }
    // The version is kept in the controller, not in a bundle, so what one bundle stores here is
    // what another bundle of the same controller reads back.
    void setSubjectMaskVersion(int used) override { version = used; }
    float relative100Scale() override { return relativeScale; }

    KXImagePtr photo;
    int depthInputs = 0;
    int version = 0;
    float relativeScale = 1;
    QString model = QStringLiteral("exposure-photo");
};

/// Generated depth (version 3) and subject-selection (version 4) models, and the photo settings cache.
class DoubleExposureMasks : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        // Static because the folder must outlive this function: the cache and the model archives
        // are written into it, and a QTemporaryDir removes its folder when it is destroyed.
        static QTemporaryDir folder;
        ASSERT_OK(startEngine());
        ASSERT_OK(openPhotoSettingsCacheBelow(folder.filePath("cache")));
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        // An identity network over a 1 by 1 by 16 by 16 shape is enough, since the tests look at
        // versions, requests and the presence of masks, not at depth values.
        registerModelArchive(writeModelArchive(
            folder.path(), "ExposureDepth3",
            problemManifest("depth-estimation", 3,
                            "<key>preprocessing</key><dict><key>resize_mode</key><integer>0</integer></dict>"),
            OnnxWriter::identity({{1}, {1}, {16}, {16}})));
        // A mean of 0 and a deviation of 1 in each of the four channels leave the values as they
        // are: (v - 0) / 1 = v.
        const QByteArray preprocessing = R"(<key>preprocessing</key><dict>
<key>image_size</key><integer>16</integer>
<key>image_mean</key><array><real>0</real><real>0</real><real>0</real><real>0</real></array>
<key>image_std</key><array><real>1</real><real>1</real><real>1</real><real>1</real></array></dict>)";
        // Version 4 here against 3 for depth means that a mix-up of the two numbers fails the
        // checks on the bundle's versions.
        registerModelArchive(writeModelArchive(folder.path(), "ExposureSubject4",
                                               problemManifest("subject-select", 4, preprocessing),
                                               OnnxWriter::subjectSelector(16, 1288, {0, 0, 1}, 0)));
    }
};

} // namespace

TEST_F(DoubleExposureMasks, EachModelRunsOnceAndTheirVersionsAreKept)
{
    PhotoCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    auto bundle = KXDynamicCast<KXCoreStackBundleDoubleExposure>(
        makeBundle("bundle_double_exposure", {"KXCoreFilterDoubleExposure"}));
    ASSERT_TRUE(bundle);
    // The bundle reaches the controller, and through it the photo for its models, by way of the
    // group and the model, so it has to be inserted before it renders.
    group->insertNodeAtIndex(bundle, -1);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(ctrlr.photo.get());
    // The two renders differ in their render ID. A mask kept for one ID only would be generated
    // again on the second pass and bring depthInputs to 2.
    for (const char* renderID : {"first", "second"}) {
        KXCoreStackCreateImageParams params(renderID);
        KXSharedPtrCpp<KXCoreImage> out;
        ASSERT_OK(bundle->createImage(params, input.get(), out.outRef())) << renderID;
    }
    EXPECT_EQ(ctrlr.depthInputs, 1) << "the depth model ran once";
    EXPECT_FALSE(bundle->needMaskGeneration());
    EXPECT_EQ(bundle->depthGenerationVersion(), 3);
    EXPECT_EQ(bundle->subjectIDVersion(), 4);
    ASSERT_TRUE(bundle->depthMaskMips());
    ASSERT_TRUE(bundle->subjectMaskMips());
    CFMutableDictionaryPtr info;
    // The same keys held -1 in the archive of a bundle that had made no masks; after the renders
    // they carry the versions of the models that ran.
    ASSERT_OK(bundle->createInfo(nullptr, info));
    EXPECT_EQ(info->find<int32_t>(CFSTR("depth_generation_version")), 3);
    EXPECT_EQ(info->find<int32_t>(CFSTR("subject_id_version")), 4);
}

// A motion bundle that copies another's subject mask asks it at the magnification that it was made at: asked at its own
// magnification instead, the copy would protect a subject of half or twice the size.
TEST_F(DoubleExposureMasks, ACopiedMotionBundleAsksTheSubjectMaskAtItsOwnMagnification)
{
    PhotoCtrlr ctrlr;
    ctrlr.relativeScale = 0.5f;
    // This photo goes under its own model ID, apart from the default one of the test above,
    // because the settings cache opened for the suite stays in use over both tests.
    ctrlr.model = QStringLiteral("motion-photo");
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    const QList<QString> blurs {"KXCoreFilterMotionBlur", "KXCoreFilterRadialBlur", "KXCoreFilterRadialZoomBlur"};
    const auto made = [&] {
        auto bundle = KXDynamicCast<KXCoreStackBundleMotion>(makeBundle("bundle_motion", blurs));
        EXPECT_TRUE(bundle);
        bundle->setProtectedObject(1);
        group->insertNodeAtIndex(bundle, -1);
        return bundle;
    };
    // Both bundles sit in the same group and so see the same controller and the same relative
    // scale of 0.5.
    const auto original = made();
    const auto copy = made();
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(ctrlr.photo.get());
    // Renders at half scale and reads the extent of the mask bound as input 1 of the pan item's
    // filter. A missing mask gives an empty rectangle, which the check on asMade refuses;
    // otherwise two missing masks would compare as equal.
    const auto maskExtent = [&](KXCoreStackBundleMotion* bundle) {
        KXCoreStackCreateImageParams params("motion");
        params.setScaleFactor(0.5f);
        KXSharedPtrCpp<KXCoreImage> out;
        EXPECT_OK(bundle->createImage(params, input.get(), out.outRef()));
        KXCoreImage* mask = bundle->panStackItem()->filter()->inputImageAtIndex(1);
        return mask ? mask->extent() : _KXRectF {};
    };
    // The original has to render before copyPixels(), because this render is what gives it a mask
    // to copy.
    const _KXRectF asMade = maskExtent(original.get());
    ASSERT_TRUE(original->stackMipsValid());
    ASSERT_FALSE(KXRectFEmpty(asMade));
    ASSERT_OK(copy->copyPixels(original.get(), KXCoreStackCopyParams()));
    // The copy has not rendered yet, so valid mips at this point come from copyPixels() and not
    // from a run of the model.
    ASSERT_TRUE(copy->stackMipsValid());
    EXPECT_EQ(maskExtent(copy.get()), asMade);

    // Taken out of its stack, the copy still turns its mask, on the CPU; a render that would bring the mask into the
    // stack's geometry has no controller to do it and is refused.
    ASSERT_OK(group->removeNode(copy.get()));
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, ctrlr.rect);
    EXPECT_EQ(copy->rotate(turn), kKXNoError);
    EXPECT_TRUE(copy->stackMipsValid());
    KXCoreStackCreateImageParams params("motion");
    params.setTransformImage(true);
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(copy->createImage(params, input.get(), out.outRef()), kKXErrNoObject);
}
