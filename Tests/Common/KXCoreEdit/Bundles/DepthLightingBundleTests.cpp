/*
 * Renders depth lighting bundles with a small identity ONNX model and counts how often the photo
 * is requested as model input, which shows whether a depth map was estimated or reused. PhotoCtrlr
 * supplies the photo and keeps the count, while the DepthLighting fixture opens the cache and
 * installs the model once for its tests. A bundle is placed in a group below a TestModel before it
 * is rendered, since that chain connects it to the controller. A reopened document is played by a
 * second controller, model and group that share only the archive and the cache with the first. The
 * provider test skips all this and hands a tensor straight to the code that turns model output
 * into a depth image.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDepthLighting.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleDepthEstimation.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDepthLighting.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreML/Features/KXCoreMLDepthEstimation.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/ModelFixtures.h"
#include "Tests/Support/OnnxWriter.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

/// A controller of a 64 by 48 photo whose named images are that photo at the asked scale, counting the model's inputs.
class PhotoCtrlr : public TestStackCtrlr {
public:
    PhotoCtrlr() { photo = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4}); }
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        // Cleared first, so that each early return leaves the caller with null and not with an old
        // pointer.
        out = nullptr;
        if (name != "original_image_with_heal")
            return kKXErrNotFound;
        // Only requests whose render ID starts with "DepthInput" count as model input. Other
        // requests for the same named image get the photo without touching the count.
        if (params.renderID().startsWith("DepthInput")) {
            ++modelInputs;
            inputScale = params.completeScaleFactor();
        }
        // At scale 1 the photo itself is wrapped. Otherwise the scaled image takes its place in
        // `pixels` only, and `photo` keeps its full size for the next request.
        KXImagePtr pixels = photo;
        if (params.completeScaleFactor() != 1.0f
            && KXImageCreateScaledImage(photo.get(), params.completeScaleFactor(), pixels.out()) != kKXNoError)
            return kKXErrFailed;
        // detach() gives up the local reference without releasing it, so the image outlives this
        // call and the caller takes over that reference.
        out = KXCoreImage::imageFromKXImage(pixels.get()).detach();
        return kKXNoError;
    }
    // The ID is the same for each PhotoCtrlr, so a second controller stands for the same photo
    // opened again.
    QString modelID() override { return QStringLiteral("photo-1"); }

    KXImagePtr photo;
    int modelInputs = 0;
    float inputScale = 0;
};

/// The photo settings cache and a depth-estimation model of version 3 that passes the photo's first channel through.
class DepthLighting : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so the cache and the installed
    // model are shared by the tests of this fixture.
    static void SetUpTestSuite()
    {
        // Static, so the directory with the cache and the model archive is not deleted when this
        // function returns, but lasts until the process ends.
        static QTemporaryDir folder;
        ASSERT_OK(openPhotoSettingsCacheBelow(folder.filePath("cache")));
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        // The version 3 given here is what the tests read back from the bundle, its archive and
        // the mask. The file name in `models` must match the name the model is written under
        // below.
        static const QByteArray kManifest = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>models</key><array>
  <dict><key>type</key><string>onnx</string><key>file</key><string>model.onnx</string></dict>
</array>
<key>problems</key><dict><key>depth-estimation</key><dict><key>version</key><integer>3</integer></dict></dict>
<key>preprocessing</key><dict><key>resize_mode</key><integer>0</integer></dict>
</dict></plist>)";
        KXCoreMLArchiveWriterFlat writer;
        const CFURLPtr url = CFURL::fromPath(folder.filePath("Depth.test.3.kxmlc"));
        ASSERT_OK(writer.create(url, 2, true));
        ASSERT_OK(writer.writeFile(CFSTR("manifest"), CFData::make(kManifest).get()));
        const QByteArray model = OnnxWriter::identity({{1}, {1}, {16}, {16}});
        ASSERT_OK(writer.writeFile(CFSTR("model.onnx"), CFData::make(model).get()));
        ASSERT_OK(writer.close());
        ASSERT_OK(installModelArchive(url));
    }

    // ASSERT macros can't be used in a function that returns a value, so a failed cast is recorded
    // with EXPECT, nothing is inserted and null is returned.
    KXSharedPtrCpp<KXCoreStackBundleDepthLighting> place(TestGroup& group)
    {
        auto bundle = KXDynamicCast<KXCoreStackBundleDepthLighting>(
            makeBundle("bundle_depth_lighting", {"KXCoreFilterDepthLighting"}));
        EXPECT_TRUE(bundle);
        if (bundle)
            group.insertNodeAtIndex(bundle, -1);
        return bundle;
    }

    // createImage() sets up the image and the pixel job then computes it, synchronously and on the
    // CPU. The status is that of the first step if it fails or gives no image, otherwise that of
    // the job, so a failure in either reaches the test.
    int render(KXCoreStackBundle& bundle, const QString& renderID, float scale = 1)
    {
        KXCoreStackCreateImageParams params(renderID);
        params.setScaleFactor(scale);
        KXSharedPtrCpp<KXCoreImage> out;
        const int status = bundle.createImage(params, input, out.outRef());
        if (status == kKXNoError && out) {
            auto job = KXMakeShared<KXCorePixelJob>(out, KXCorePixelJob::kRenderModeCPU);
            return KXCorePixelCreator::sharedInstance()->renderJobSync(job);
        }
        return status;
    }

    // The order of these members matters, as they are initialised from top to bottom: `model`
    // takes the address of `ctrlr`, the lambda of `group` inserts into `model`, and `input` wraps
    // the photo that `ctrlr` has made.
    PhotoCtrlr ctrlr;
    TestModel model {&ctrlr};
    KXSharedPtrCpp<TestGroup> group = [this] {
        auto made = KXMakeShared<TestGroup>();
        model.insertNodeAtIndex(made, -1);
        return made;
    }();
    KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(ctrlr.photo.get());
};

} // namespace

TEST_F(DepthLighting, TheModelRunsOnceAndAReopenedDocumentRunsItNoMore)
{
    auto bundle = place(*group);
    ASSERT_TRUE(bundle->needMaskGeneration());
    bundle->setNearBrightness(0.5f);
    ASSERT_OK(render(*bundle, "first"));
    EXPECT_EQ(ctrlr.modelInputs, 1);
    // The request scales the shorter side of the photo, 48, to 518. That is a factor of about
    // 10.79, which brings the longer side from 64 to about 691.
    EXPECT_FLOAT_EQ(ctrlr.inputScale, 518.0f / 48);
    EXPECT_EQ(bundle->depthGenerationVersion(), 3);
    EXPECT_FALSE(bundle->needMaskGeneration());
    ASSERT_TRUE(bundle->stackMips());
    const KXCoreFilterDepthLighting* filter = bundle->depthLightingFilter();
    ASSERT_TRUE(filter && filter->inputImageAtIndex(1));

    // Later renders, at other scales and after a change, take the map that is kept.
    ASSERT_OK(render(*bundle, "second", 0.5f));
    bundle->setFarBrightness(-0.5f);
    // Invalidating the image must not throw away the depth map as well, or the render below would
    // raise the count to 2.
    bundle->invalidateEntireImage();
    ASSERT_OK(render(*bundle, "third"));
    EXPECT_EQ(ctrlr.modelInputs, 1);

    // The archive names the cached map; a new document reads it from the cache.
    CFMutableDictionaryPtr info;
    ASSERT_OK(bundle->createInfo(nullptr, info));
    EXPECT_EQ(info->get<int32_t>(CFSTR("depth_generation_version")), 3);
    // This controller has its own counter, which starts at 0, so a single run of the model for the
    // reopened document would show.
    PhotoCtrlr reopenedCtrlr;
    TestModel reopened(&reopenedCtrlr);
    auto reopenedGroup = KXMakeShared<TestGroup>();
    reopened.insertNodeAtIndex(reopenedGroup, -1);
    KXCoreStackNode* node = nullptr;
    ASSERT_OK(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node));
    // createNodeWithInfo() hands out a raw pointer together with its reference. KXAdopt() takes
    // that reference over, so the node is released with `loaded`.
    const auto loaded = KXDynamicCast<KXCoreStackBundleDepthLighting>(KXAdopt(node));
    ASSERT_TRUE(loaded);
    reopenedGroup->insertNodeAtIndex(loaded, -1);
    // Asked before the first render, so the answer must come from what was loaded.
    EXPECT_FALSE(loaded->needMaskGeneration());
    ASSERT_OK(render(*loaded, "reopened"));
    EXPECT_EQ(reopenedCtrlr.modelInputs, 0);
    EXPECT_EQ(loaded->depthGenerationVersion(), 3);

    // After a quarter turn the cached map is turned and the pyramid rebuilt from it, without the model.
    KXCoreRotateParams turn;
    // The rectangle is that of the photo before the turn, 64 by 48.
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    ASSERT_OK(loaded->rotate(turn));
    // rotate() itself only drops the pyramid; the next render builds it again.
    EXPECT_FALSE(loaded->stackMips());
    ASSERT_OK(render(*loaded, "turned"));
    EXPECT_EQ(reopenedCtrlr.modelInputs, 0);
    ASSERT_TRUE(loaded->stackMips());
}

TEST_F(DepthLighting, APresetKeepsTheVersionOutAndAPhotoWithoutAreaFails)
{
    class PresetDelegate : public IKXCoreStackCreateArchiveDelegate {
    public:
        // This context sets a preset apart from the archive of a document. The test above passes
        // no delegate and does find the version in its archive.
        KXCoreStackArchiveContext context() override { return kKXCoreStackArchiveContextPreset; }
    };
    auto bundle = place(*group);
    PresetDelegate preset;
    CFMutableDictionaryPtr info;
    ASSERT_OK(bundle->createInfo(&preset, info));
    EXPECT_FALSE(info->contains(CFSTR("depth_generation_version")));

    // A width of 0 leaves the photo without area although its height is still 48. The failed
    // attempt must not mark the mask as generated, so that the bundle still asks for one.
    ctrlr.rect = {0, 0, 0, 48};
    EXPECT_NE(bundle->generateDepthMask(nullptr), kKXNoError);
    EXPECT_TRUE(bundle->needMaskGeneration());
}

TEST(DepthEstimationProvider, NormalisesTheOutputFromSmallestToLargestIntoTheRegion)
{
    const KXImagePtr photo = makeTestPicture({0, 0, 4, 1}, {.depth = 8, .planes = 4});
    const auto provider = KXMakeShared<KXCoreMLDepthEstimation>();
    // The region is 8 by 2, larger than both the photo and the four output values, so the output
    // has to be stretched to fill it.
    provider->addImage(photo.get(), nullptr, {0, 0, 8, 2});
    KXCoreMLTensor output({1, 1, 4}, kKXCoreMLTensorFloat32);
    float* values = output.data<float>();
    // The NaN must stay out of the range, which then runs from 2 to 10. A value v maps to (v - 2)
    // / 8 of 65535, so 2 at the left end gives 0 and 10 at the right end gives 65535.
    const float given[] {2.0f, std::nanf(""), 6.0f, 10.0f};
    std::copy(std::begin(given), std::end(given), values);
    ASSERT_OK(provider->outputDataFromTensor({}, CFSTR("depth"), 0, output));
    __KXImage* const depth = provider->depthImageAtIndex(0);
    ASSERT_TRUE(depth);
    EXPECT_EQ(KXImageGetBounds(depth), (_KXRect {0, 0, 8, 2}));
    const auto* row = depth->row<uint16_t>(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[7], 65535);

    // A constant output is black.
    std::fill(values, values + 4, 5.0f);
    ASSERT_OK(provider->outputDataFromTensor({}, CFSTR("depth"), 0, output));
    row = provider->depthImageAtIndex(0)->row<uint16_t>(1);
    EXPECT_EQ(row[3], 0);
}

TEST_F(DepthLighting, TheDepthMaskEstimatesItsMapWithTheSameModelOnce)
{
    // The mask reaches the photo through its mask group, this bundle and the fixture's group. A
    // counting bundle will do as its owner, since the mask estimates its own map.
    auto bundle = makeCountingBundle();
    group->insertNodeAtIndex(bundle, -1);
    KXCoreStackMaskGroup* masks = nullptr;
    ASSERT_OK(bundle->makeMask(masks));
    auto depth = KXMakeShared<KXCoreStackMaskBundleDepthEstimation>();
    ASSERT_OK(masks->insertNodeAtIndex(depth, -1));
    KXCoreStackCreateImageParams params("mask");
    params.setCachePixels(kKXCoreStackCachePixelsBuild);
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_OK(depth->createBrushImage(params, input, out));
    EXPECT_TRUE(depth->hasPixels());
    EXPECT_EQ(depth->modelVersion(), 3);
    EXPECT_EQ(ctrlr.modelInputs, 1);
    // The request is repeated unchanged, and the pixels kept from the first one must answer it.
    ASSERT_OK(depth->createBrushImage(params, input, out));
    EXPECT_EQ(ctrlr.modelInputs, 1);
}
