/*
 * Exercises the layer bundle: how its origin, scale and angle are stored, how they become a
 * transform, and how the layer is blended over the image below. Some tests put the bundle into a
 * group and a model under a test controller, which supplies the canvas that the layer is centred
 * on; others leave it alone to pin down what it does without one. Results are checked through
 * extents, mapped points, pointer identity and, for white fill, rendered pixels.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLayer.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXDictionary.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

namespace {

// The last argument of makeBundle gives the bundle its blending options, which opacity and blend
// mode need. The final test leaves it out to see what the bundle answers then.
KXSharedPtrCpp<KXCoreStackBundleLayer> makeLayerBundle()
{
    auto bundle = KXDynamicCast<KXCoreStackBundleLayer>(makeBundle("bundle_layer", {}, true));
    EXPECT_TRUE(bundle);
    return bundle;
}

class LayerRenderTest : public RenderTest {};

} // namespace

TEST(LayerBundle, KnowsWhenItIsPlacedAndKeepsItsPlacementWithoutArchivedOnes)
{
    auto bundle = makeLayerBundle();
    EXPECT_FALSE(bundle->isTransformed());
    bundle->setOrigin({1, 0});
    EXPECT_TRUE(bundle->isTransformed());
    // The origin is back at zero here, so a mirrored x scale alone must count as a placement.
    bundle->setOrientation({{0, 0}, {-1, 1}, {}, 0});
    EXPECT_TRUE(bundle->isTransformed());
    bundle->setOpacity(0.5f);
    bundle->setBlendMode(kKXBlendModeMultiply);
    EXPECT_EQ(bundle->opacity(), 0.5f);
    EXPECT_EQ(bundle->blendMode(), kKXBlendModeMultiply);

    bundle->setOrientation({{10, 20}, {2, 1}, {}, 30});
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    auto other = makeLayerBundle();
    ASSERT_EQ(other->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(other->orientation().origin.y, 20);
    EXPECT_EQ(other->orientation().angle, 30);
    info->remove(CFSTR("layer_origin"));
    info->remove(CFSTR("layer_scale"));
    info->remove(CFSTR("layer_rotation_angle"));
    // The keys for origin, scale and angle are gone and the origin differs from the archived one,
    // so 3 coming back shows that the load left the placement alone.
    other->setOrigin({3, 4});
    ASSERT_EQ(other->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(other->origin().x, 3);

    // The three are read together, and only with the origin.
    info->set(CFSTR("layer_rotation_angle"), 45.0f);
    // The archive now holds an angle of 45 but no origin, so the angle is passed over. The 30
    // degrees and the scale of 2 are still those of the first load.
    ASSERT_EQ(other->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(other->orientation().angle, 30);
    EXPECT_EQ(other->orientation().scale.x, 2);
}

// A turned layer leaves the corners it doesn't cover transparent, or white when the request asks for white fill.
TEST_F(LayerRenderTest, WhiteFillCoversWhatTheTurnedLayerLeavesOut)
{
    TestStackCtrlr ctrlr;
    ctrlr.rect = {0, 0, 64, 48};
    auto model = KXMakeShared<TestModel>(&ctrlr);
    auto group = KXMakeShared<TestGroup>("group_layer");
    model->insertNodeAtIndex(group, -1);
    auto bundle = makeLayerBundle();
    group->insertNodeAtIndex(bundle, -1);
    bundle->setOrientation({{0, 0}, {1, 1}, {}, 30});
    const auto image = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> plain;
    ASSERT_EQ(bundle->createTransformedImage(params, image, plain.outRef()), kKXNoError);
    params.setWhiteFill(true);
    KXSharedPtrCpp<KXCoreImage> filled;
    ASSERT_EQ(bundle->createTransformedImage(params, image, filled.outRef()), kKXNoError);
    // The extent encloses the turned layer, so at 30 degrees its top left corner lies outside the
    // layer itself. That is where transparent and white must differ by nearly the full range.
    const _KXRectF corner {plain->extent().x, plain->extent().y, 4, 4};
    const KXImagePtr clear = renderImage(plain, kOnCPU, corner);
    const KXImagePtr white = renderImage(filled, kOnCPU, corner);
    ASSERT_TRUE(clear && white);
    EXPECT_GT(maxDifference(clear.get(), white.get()), 0.99f);
    const _KXRectF middle {20, 16, 8, 8};
    // The middle is covered by the layer in both renders, so the fill must not change it at all;
    // hence the exact zero.
    EXPECT_EQ(maxDifference(renderImage(plain, kOnCPU, middle).get(), renderImage(filled, kOnCPU, middle).get()), 0);
}

TEST(LayerBundle, MirroringStaysInTheTransformOnlyWhenAskedFor)
{
    TestStackCtrlr ctrlr;
    ctrlr.rect = {0, 0, 100, 50};
    auto model = KXMakeShared<TestModel>(&ctrlr);
    auto group = KXMakeShared<TestGroup>("group_layer");
    model->insertNodeAtIndex(group, -1);
    auto bundle = makeLayerBundle();
    group->insertNodeAtIndex(bundle, -1);
    bundle->setOrientation({{0, 0}, {-2, 1}, {}, 0});
    const QPointF corner(0, 0);
    // About the image's centre (50, 25): mirrored, x = 50 + 2 * 50 = 150; kept positive, x = 50 - 2 * 50 = -50.
    EXPECT_DOUBLE_EQ(bundle->createTransform(1, false, true).map(corner).x(), 150);
    // Without mirroring the scale counts as 2, not 1: the sign is dropped and the size kept.
    EXPECT_DOUBLE_EQ(bundle->createTransform(1, false, false).map(corner).x(), -50);
}

TEST(LayerBundle, TheBottomLayerComesOutUnplacedAndAnEmptyCanvasCannotTurn)
{
    auto bundle = makeLayerBundle();
    bundle->setOrientation({{30, 10}, {2, 2}, {}, 15});
    const auto image = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    // A null image below marks the bottom layer. Its placement, though far from neutral here, is
    // ignored and the input comes back as the same pointer.
    ASSERT_EQ(bundle->createImageLayer(params, image, nullptr, false, out.outRef()), kKXNoError);
    EXPECT_EQ(out.get(), image.get());
    EXPECT_EQ(bundle->createImageLayer(params, nullptr, image, false, out.outRef()), kKXErrBadParam);

    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    // The turn itself has a valid 64 by 48 canvas. The refusal comes from the bundle, which has no
    // controller and so no canvas of its own to turn in.
    EXPECT_EQ(bundle->rotate(turn), kKXErrBadData);
}

// A layer bundle outside a stack, a document or a layer has no photo to centre on, no canvas to blend within and no
// controller to place its mask: it places about the origin, centres on nothing, blends over the union of the two
// images, refuses to build a mask, and one without its blending options answers their defaults.
TEST(LayerBundle, OutsideAStackOrADocumentItPlacesWhatItCan)
{
    auto bundle = makeLayerBundle();
    bundle->setOrigin({6, 4});
    EXPECT_EQ(bundle->orientation().center, (_KXPointF {0, 0}));
    // With the centre at (0, 0) and no scale or angle set, the transform is a plain shift, so the
    // zero point lands on the origin's x of 6.
    EXPECT_DOUBLE_EQ(bundle->createTransform(1, false, true).map(QPointF(0, 0)).x(), 6);
    const auto image = makeGreyImage({0, 0, 32, 24});
    const auto below = makeGreyImage({0, 0, 64, 48});
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(bundle->createImageLayer(params, image, below, false, out.outRef()), kKXNoError);
    ASSERT_TRUE(out);
    // Placed at (6, 4), the 32 by 24 layer reaches to (38, 28), inside the 64 by 48 image below,
    // so the union is that image's extent.
    EXPECT_EQ(out->extent(), (_KXRectF {0, 0, 64, 48})) << "the union of the placed layer and the image below";
    ASSERT_EQ(bundle->reset(), kKXNoError);
    EXPECT_EQ(bundle->origin(), (_KXPointF {0, 0}));

    KXCoreStackMaskGroup* group = nullptr;
    ASSERT_EQ(bundle->makeMask(group), kKXNoError);
    KXCoreImage* mask = nullptr;
    // The mask group itself can be made without a controller; drawing it is what fails, and the
    // out pointer must stay null.
    EXPECT_EQ(bundle->createBrushImage(params, nullptr, mask), kKXErrNoObject);
    EXPECT_FALSE(mask);

    auto unblended = KXDynamicCast<KXCoreStackBundleLayer>(makeBundle("bundle_layer", {}));
    ASSERT_TRUE(unblended);
    // The setters have no options to write to, so both values are dropped and the getters answer
    // full opacity and normal blending.
    unblended->setOpacity(0.5f);
    unblended->setBlendMode(kKXBlendModeMultiply);
    EXPECT_EQ(unblended->opacity(), 1);
    EXPECT_EQ(unblended->blendMode(), kKXBlendModeNormal);
}
