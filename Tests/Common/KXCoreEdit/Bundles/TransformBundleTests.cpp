/*
 * Checks the transform bundle in its two modes: a definition of eight filters makes it legacy,
 * while a ninth, the parametric keystone, makes it start in the current mode. The tests write
 * values through the bundle's setters and then read them back, turn the photo, render an image, or
 * send the bundle through an info dictionary and load it again. makeTransform builds the legacy
 * form that three of the four tests start from.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleTransform.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterKeystone.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterPerspectiveTransform.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

// The order matters: the archive test keeps just the first five items of a bundle built from this
// list. The affine filter stands in three places, so its name alone doesn't tell which child is
// meant.
const QList<QString> kLegacyFilters {"KXCoreFilterBarrelDistortion",       "KXCoreFilterPerspectiveTransform",
                                     "KXCoreFilterRotationTransform",      "KXCoreFilterAffineTransform",
                                     "KXCoreFilterBilinearScaleTransform", "KXCoreFilterAffineTransform",
                                     "KXCoreFilterAffineTransform",        "KXCoreFilterKeystone"};

KXSharedPtrCpp<KXCoreStackBundleTransform> makeTransform()
{
    auto bundle = KXDynamicCast<KXCoreStackBundleTransform>(makeBundle("bundle_transform", kLegacyFilters));
    // ASSERT_TRUE can't stand in a function that returns a value, so a failed cast is only
    // recorded here and the null pointer still goes to the caller.
    EXPECT_TRUE(bundle);
    return bundle;
}

} // namespace

TEST(TransformBundle, AnEightItemDefinitionIsLegacyAndItsScaleStepsTruncate)
{
    auto bundle = makeTransform();
    ASSERT_TRUE(bundle);
    EXPECT_TRUE(bundle->isLegacy());
    EXPECT_TRUE(bundle->isDocChangeBundle());
    // While no corners are set, the getter answers false and leaves FLT_MAX in tl.x, so the result
    // has to be tested before the points are used.
    _KXPointF tl, tr, bl, br;
    EXPECT_FALSE(bundle->keystoneCorners(tl, tr, bl, br));
    EXPECT_EQ(tl.x, FLT_MAX);

    float minimum = 0, maximum = 0;
    ASSERT_EQ(bundle->bilinearScaleTransform()->paramMinMaxFloat(kKXBilinearScale, minimum, maximum), kKXNoError);
    // The legacy scale counts steps of a hundredth of the way from the filter's minimum to 2, and
    // position 0 stands for scale 1. With a minimum of 0.5 a step would be 0.015, and position 50
    // would give 50 * 0.015 + 1 = 1.75.
    const float step = (2.0f - minimum) / 100;
    ASSERT_GT(step, 0);
    bundle->setLegacyScale(50);
    EXPECT_FLOAT_EQ(bundle->bilinearScaleTransform()->paramFloat(kKXBilinearScale), 50 * step + 1);
    // Reading back divides by the step and cuts off the fraction, so float rounding could turn 50
    // into 49. The expected value therefore repeats the arithmetic instead of naming 50.
    EXPECT_EQ(bundle->legacyScale(), int((50 * step + 1 - 1) / step));
    bundle->resetLegacyScale();
    EXPECT_EQ(bundle->legacyScale(), 0);

    bundle->setLegacyAspectScale(1.5f, 0.5f);
    EXPECT_EQ(bundle->legacyAspectScale(), (_KXPointF {1.5f, 0.5f}));
    bundle->setLegacyShiftRiseAmount(0.1f, -0.05f);
    EXPECT_EQ(bundle->legacyShiftRiseAmount(), (_KXPointF {0.1f, -0.05f}));
    auto input = makeGreyImage({0, 0, 1001, 800});
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(bundle->createTransformedImage(params, input, out.outRef()), kKXNoError);
    ASSERT_TRUE(out);
    ASSERT_EQ(bundle->createFiltersImage(params, input, out.outRef()), kKXNoError);
    EXPECT_TRUE(out);
}

TEST(TransformBundle, AQuarterTurnMovesTheKeystoneCornersAndSwapsThePerspective)
{
    auto bundle = makeTransform();
    KXCoreFilterKeystone* keystone = bundle->keystoneTransform();
    ASSERT_TRUE(keystone);
    bundle->setKeystoneCorners({10, 20}, {500, 25}, {15, 580}, {490, 590});
    _KXPointF tl, tr, bl, br;
    ASSERT_TRUE(bundle->keystoneCorners(tl, tr, bl, br));
    ASSERT_TRUE(keystone->isKeystoneDefined());
    bundle->perspectiveTransform()->setVerticalAmount(0.2f);
    bundle->perspectiveTransform()->setHorizontalAmount(0.1f);
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 800, 600});
    // The clockwise turn takes a point (x, y) to (height - y, x), and the corners change names
    // with it: the bottom-left (15, 580) goes to (600 - 580, 15) and is then the top-left.
    ASSERT_EQ(bundle->rotate(turn), kKXNoError);
    ASSERT_TRUE(bundle->keystoneCorners(tl, tr, bl, br));
    EXPECT_EQ(tr, (_KXPointF {580, 10})); // The old top-left (10, 20) on a photo 600 high.
    EXPECT_EQ(tl, (_KXPointF {20, 15}));  // The old bottom-left.
    // The two amounts change places and one changes sign: the vertical 0.2 becomes the horizontal
    // -0.2, and the horizontal 0.1 becomes the vertical 0.1.
    EXPECT_FLOAT_EQ(bundle->perspectiveTransform()->horizontalAmount(), -0.2f);
    EXPECT_FLOAT_EQ(bundle->perspectiveTransform()->verticalAmount(), 0.1f);
}

TEST(TransformBundle, AFiveItemArchiveLoadsUpgradedToNineAndSavesAgain)
{
    auto bundle = makeTransform();
    bundle->setLegacyScale(10);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    // The oldest form: barrel, perspective, rotation, scale and its value.
    CFMutableArrayPtr five = CFArray::make();
    for (CFIndex i = 0; i < 5; ++i)
        five->append(info->get<CFArrayRef>(kKXCoreStackKeyItems)->at(i));
    // Only the item array is replaced. The other entries stay as createInfo wrote them, so the
    // dictionary differs from a newly saved one just in its items.
    info->set(kKXCoreStackKeyItems, five.get());
    KXCoreStackNode* node = nullptr;
    ASSERT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    // createNodeWithInfo hands over a reference through the raw pointer; KXAdopt takes it on, so
    // nothing else here has to release the node.
    const auto loaded = KXDynamicCast<KXCoreStackBundleTransform>(KXAdopt(node));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->childCount(), 9);
    EXPECT_TRUE(loaded->isLegacy());
    EXPECT_TRUE(loaded->permanent());
    EXPECT_EQ(loaded->legacyScale(), 10);
    EXPECT_TRUE(loaded->keystoneTransform());
    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    EXPECT_EQ(again->get<CFArrayRef>(kKXCoreStackKeyItems)->count(), 9);
}

TEST(TransformBundle, TheDevelopDefinitionStartsInTheCurrentModeWithTheParametricKeystoneAlone)
{
    QList<QString> filters = kLegacyFilters;
    filters << "KXCoreFilterParametricKeystone";
    auto bundle = KXDynamicCast<KXCoreStackBundleTransform>(makeBundle("bundle_transform", filters));
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(bundle->isLegacy());
    // All nine filters are children of the bundle, but the eight legacy ones start disabled, which
    // leaves the parametric keystone to do the work.
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(bundle->stackItemAtIndex(i)->enabled()) << i;
    TestStackCtrlr ctrlr;
    ctrlr.rect = {0, 0, 800, 600};
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    group->insertNodeAtIndex(bundle, -1);
    // The count is taken after both inserts, so the comparison below sees only the resets that the
    // new corners cause.
    const int resets = ctrlr.mapPointResets;
    bundle->setKeystoneCorners({10, 10}, {790, 30}, {0, 590}, {800, 600});
    EXPECT_GT(ctrlr.mapPointResets, resets);
    _KXPointF tl, tr, bl, br;
    EXPECT_TRUE(bundle->keystoneCorners(tl, tr, bl, br));
    EXPECT_EQ(tr, (_KXPointF {790, 30}));
    auto input = makeGreyImage({0, 0, 800, 600});
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(bundle->createTransformedImage(params, input, out.outRef()), kKXNoError);
    ASSERT_TRUE(out);
    // A different pointer shows that the enabled keystone made a new image instead of passing the
    // input through.
    EXPECT_NE(out.get(), input.get());
}
