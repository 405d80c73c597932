/*
 * Exercises the layer-level controller, which answers from two places: opacity, blend mode, origin
 * and transform come from the bundle in its one layer group, while extent, pixels and subject mask
 * version come from an attached image controller. The tests look at both parts and at calls made
 * before one of them is there. The fixture registers the layer bundle's description first, because
 * makeLayerGroup builds on it.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLayer.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class LayerStackCtrlr : public RenderTest {
protected:
    // The registry is shared by the whole process and another suite may have filled it, so the
    // lookup comes first. KXAdopt takes over the reference returned for the new manager.
    static void SetUpTestSuite()
    {
        if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(KXCoreStackCtrlrLayer::kGroupLayer,
                                                           KXCoreStackCtrlrLayer::kBundleLayer)) {
            const auto manager = KXAdopt(PCModel::createLayerBundleInfoMgr());
            ASSERT_EQ(KXCoreStackCtrlr::registerBundleInfoMgr(KXCoreStackCtrlrLayer::kGroupLayer, manager), kKXNoError);
        }
    }
};

} // namespace

TEST_F(LayerStackCtrlr, KeepsOneLayerGroupAndAsksItsImageStack)
{
    auto layer = KXMakeShared<KXCoreStackCtrlrLayer>();
    EXPECT_EQ(layer->renderWeight(), 800);
    EXPECT_TRUE(layer->isLayerStack());
    // With no image controller attached, the version falls back to -1 and the pixels count as
    // non-raw.
    EXPECT_EQ(layer->subjectMaskVersion(), -1);
    EXPECT_TRUE(layer->basePixelInfo().isNonRaw());
    KXCoreImage* none = nullptr;
    KXCoreStackCreateImageParams params("layer");
    EXPECT_EQ(layer->createNamedImage("original_image", params, none), kKXErrBadData);

    ASSERT_EQ(layer->makeLayerGroup(), kKXNoError);
    KXCoreStackBundle* bundle = layer->layerBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(layer->targetBundle(), bundle);
    // Clearing the target shows what the second makeLayerGroup does: the target stays null and the
    // model keeps one group, so an existing group is left as it is and its bundle isn't targeted
    // again.
    layer->setTargetBundle(nullptr);
    ASSERT_EQ(layer->makeLayerGroup(), kKXNoError);
    EXPECT_EQ(layer->stackModel()->childCount(), 1);
    EXPECT_EQ(layer->targetBundle(), nullptr);

    auto image = KXMakeShared<StackCtrlrTestKind>();
    image->setOrigRectAt100({0, 0, 64, 48});
    const KXImagePtr pixels = makeTestPicture({0, 0, 64, 48});
    image->setChromaPixels(pixels);
    image->setSubjectMaskVersion(3);
    // From here on the answers come from the image controller, so the mask version goes from -1 to
    // the 3 set on it.
    layer->setImageStackCtrlr(image);
    EXPECT_EQ(layer->filteredImageRectAt100(), (_KXRectF {0, 0, 64, 48}));
    EXPECT_EQ(layer->subjectMaskVersion(), 3);
    EXPECT_TRUE(layer->hasPixels());

    // Without a target and a mask preview the grey mask is a white placeholder of the source's extent.
    params.setImageType("current_grayscale_mask");
    KXSharedPtrCpp<KXCoreImage> mask;
    ASSERT_EQ(layer->createImage(params, mask.outRef()), kKXNoError);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->extent(), (_KXRectF {0, 0, 64, 48}));
    const KXImagePtr white = renderImage(mask, kOnCPU);
    ASSERT_NE(white, nullptr);
    // The pixel at (10, 10) lies well inside the 64 by 48 extent, and 1.0 is full white in its
    // first channel.
    EXPECT_EQ(KXImageGetPixel(white, 10, 10).x, 1.0f);

    params.setImageType("no_such_image");
    // An unknown type name gives the same error as the request made earlier without an image
    // controller, although the source is there now.
    EXPECT_EQ(layer->createImage(params, mask.outRef()), kKXErrBadData);
    layer->setImageStackCtrlr(nullptr);
}

TEST_F(LayerStackCtrlr, TheLayersPropertiesAreThoseOfItsLayerBundle)
{
    auto layer = KXMakeShared<KXCoreStackCtrlrLayer>();
    auto image = KXMakeShared<StackCtrlrTestKind>();
    image->setOrigRectAt100({0, 0, 64, 48});
    layer->setImageStackCtrlr(image);
    ASSERT_EQ(layer->makeLayerGroup(), kKXNoError);
    KXCoreStackBundleLayer* bundle = layer->layerBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(layer->isTransformed());

    // The values are written through the controller and read from both sides, so one that stayed
    // in the controller without reaching the bundle would be noticed.
    layer->setOpacity(0.25f);
    layer->setBlendMode(kKXBlendModeMultiply);
    layer->setOrigin({12, 7});
    EXPECT_FLOAT_EQ(bundle->opacity(), 0.25f);
    EXPECT_FLOAT_EQ(layer->opacity(), 0.25f);
    EXPECT_EQ(bundle->blendMode(), kKXBlendModeMultiply);
    EXPECT_EQ(layer->blendMode(), kKXBlendModeMultiply);
    EXPECT_EQ(layer->origin(), (_KXPointF {12, 7}));
    EXPECT_EQ(layer->allowsTransparency(), bundle->allowsTransparency());

    // Starts from the current transform, so that fields other than angle and scale go back as they
    // were.
    KXOrientation turned = layer->transform();
    turned.angle = 30;
    turned.scale = {0.5f, 0.5f};
    layer->setTransform(turned);
    EXPECT_TRUE(layer->isTransformed());
    EXPECT_FLOAT_EQ(layer->transform().angle, 30);
    // The controller has to pass on the scale and both flags unchanged; the flags differ so that
    // swapping them can show.
    EXPECT_EQ(layer->createTransformMatrix(0.5f, true, false), bundle->createTransform(0.5f, true, false));
}

// What a layer stack controller is asked for before it is whole: a controller without its layer group has no mask to
// cache, and a document layer without its image stack has no AI mask to make.
TEST_F(LayerStackCtrlr, RefusesWhatItCannotTake)
{
    // Two kinds of incomplete controller: bare has no layer group, and placed is tied to a
    // document layer that has no image stack.
    const auto bare = KXMakeShared<KXCoreStackCtrlrLayer>();
    const auto docLayer = KXMakeShared<KXCoreStackLayer>();
    const auto placed = KXMakeShared<KXCoreStackCtrlrLayer>();
    placed->setDocLayer(docLayer.get());
    // The calls capture the locals above by reference, so the table must be used up within this
    // scope.
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"cached items without a layer group",
         [&] {
             KXCoreStackCachedItemGroup group;
             return bare->updateCachedGroup(group);
         },
         kKXNoError},
        {"AI quick mask of a layer without its image stack",
         [&] {
             KXAIQuickMask* mask = nullptr;
             const int status = placed->makeAIQuickMask(nullptr, mask);
             // A mask handed out in spite of the error is reported as -1, so the row looks at the
             // output pointer as well as the status.
             return mask ? -1 : status;
         },
         kKXErrNotFound},
        {"segmentation of a layer without its image stack",
         [&] {
             KXCoreMLSegmentAnything* service = nullptr;
             const int status = placed->makeSegmentAnything(nullptr, 1, service);
             return service ? -1 : status;
         },
         kKXErrNotFound},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the row's text tells which call it
    // was.
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.input;
}
