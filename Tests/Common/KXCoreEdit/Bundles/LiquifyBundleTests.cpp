#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLiquify.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackStrokeGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRadialGradientStrokeLiquify.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

KXSharedPtrCpp<KXCoreStackBundleLiquify> makeLiquify()
{
    auto liquify = KXDynamicCast<KXCoreStackBundleLiquify>(makeBundle("bundle_liquify", {"KXCoreFilterLiquify"}));
    EXPECT_TRUE(liquify);
    return liquify;
}

/// Gives the bundle a brush mask with `count` liquify strokes.
KXCoreStackMaskBundleBrush* addStrokes(KXCoreStackBundleLiquify& liquify, int count)
{
    KXCoreStackMaskGroup* group = liquify.mask();
    if (!group) {
        EXPECT_OK(liquify.makeMask(group));
        group = liquify.mask();
    }
    EXPECT_TRUE(group);
    KXCoreStackMaskBundleBrush* brush = nullptr;
    EXPECT_OK(group->makeBrushMask(brush, true, KXCoreStackCreateMaskParams {}));
    EXPECT_TRUE(brush && brush->strokeGroup());
    for (int i = 0; i < count; ++i) {
        const auto stroke = KXMakeShared<KXCoreStackStrokeBundle>();
        stroke->setStrokeFilter(KXMakeShared<KXCoreFilterRadialGradientStrokeLiquify>().get(), false);
        EXPECT_OK(brush->strokeGroup()->insertNodeAtIndex(stroke.get(), brush->strokeGroup()->childCount()));
    }
    return brush;
}

} // namespace

TEST(LiquifyBundle, ScalesItsMapByTheImageAndKeepsItsSelectedStroke)
{
    EXPECT_EQ(KXCoreStackBundleLiquify::calcLiquifyMapBase({0, 0, 0, 0}), 64);
    EXPECT_FLOAT_EQ(KXCoreStackBundleLiquify::calcLiquifyMapBase({0, 0, 4000, 3000}), 32767.0f / 750);

    auto liquify = makeLiquify();
    EXPECT_EQ(liquify->selectedStrokeIndex(), -1);
    EXPECT_FALSE(liquify->isLiquified());
    EXPECT_TRUE(liquify->mobileSafe());
    liquify->setSelectedStrokeIndex(2);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(liquify->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(info->find<int>(kKXLiquifySelectedStrokeIndex), 2);
    liquify->setSelectedStrokeIndex(1);
    info->remove(kKXLiquifySelectedStrokeIndex);
    ASSERT_EQ(liquify->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(liquify->selectedStrokeIndex(), 1);
    ASSERT_EQ(liquify->reset(), kKXNoError);
    EXPECT_EQ(liquify->selectedStrokeIndex(), 1) << "a reset keeps the selected stroke";
    // No brush mask: deleting selects nothing.
    EXPECT_EQ(liquify->deleteStrokeAtIndex(0), kKXNoError);
    EXPECT_EQ(liquify->selectedStrokeIndex(), -1);

    // A load that fails still takes the selected stroke; the bundle's code is the result.
    info->remove(kKXCoreStackKeyClassID);
    info->set(kKXLiquifySelectedStrokeIndex, int32_t(3));
    EXPECT_EQ(liquify->loadInfo(nullptr, info), kKXErrBadData);
    EXPECT_EQ(liquify->selectedStrokeIndex(), 3);
    // Nor does a load without a dictionary read the selected stroke through it.
    EXPECT_EQ(liquify->loadInfo(nullptr, nullptr), kKXErrBadData);
    EXPECT_EQ(liquify->reloadInfo(nullptr), kKXErrBadParam);
    EXPECT_EQ(liquify->selectedStrokeIndex(), 3);
}

TEST(LiquifyBundle, PassesThePhotoThroughWithoutStrokesAndCountsTheBrushMasksStrokes)
{
    auto liquify = makeLiquify();
    const KXSharedPtrCpp<KXCoreImage> grey = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    ASSERT_EQ(liquify->createImage(params, grey.get(), out), kKXNoError);
    const auto passed = KXSharedPtrCpp<KXCoreImage>::adopt(out);
    EXPECT_EQ(passed.get(), grey.get());
    ASSERT_TRUE(liquify->stackCache() && liquify->stackCache()->entryWithKey("render"));
    EXPECT_EQ(liquify->stackCache()->entryWithKey("render")->outputImage(), grey.get());
    EXPECT_EQ(liquify->createImage(params, nullptr, out), kKXErrBadParam);

    addStrokes(*liquify, 3);
    EXPECT_EQ(liquify->strokeCount(), 3);
    // The brush mask that holds the strokes is no mask of the document's.
    KXCoreResourceInfo resources;
    liquify->resourceInfo(resources);
    EXPECT_EQ(resources.totalMaskBundleCount(), 0);
    EXPECT_TRUE(liquify->isLiquified());
    EXPECT_FALSE(liquify->mobileSafe());
    EXPECT_TRUE(liquify->strokeFilterAtIndex(2));
    EXPECT_FALSE(liquify->strokeFilterAtIndex(3));
    EXPECT_EQ(liquify->moveStrokeAtIndex(7, {1, 1}), kKXNoError);

    // Deleting the selected last stroke selects the new last one.
    liquify->setSelectedStrokeIndex(2);
    ASSERT_EQ(liquify->deleteStrokeAtIndex(2), kKXNoError);
    EXPECT_EQ(liquify->strokeCount(), 2);
    EXPECT_EQ(liquify->selectedStrokeIndex(), 1);

    // A disabled bundle passes the photo through too; the transform interface never changes it.
    liquify->setEnabled(false);
    ASSERT_EQ(liquify->createImage(params, grey.get(), out), kKXNoError);
    EXPECT_EQ(KXSharedPtrCpp<KXCoreImage>::adopt(out).get(), grey.get());
    ASSERT_EQ(liquify->createTransformedImage(params, grey.get(), out), kKXNoError);
    EXPECT_EQ(KXSharedPtrCpp<KXCoreImage>::adopt(out).get(), grey.get());
}

// Removing a stroke sends no change of its own, so the bundle drops what it rendered: the next render under the same
// ID draws without the stroke.
TEST(LiquifyBundle, ADeletedStrokeLeavesNoCachedRenderBehind)
{
    TestStackCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    auto liquify = makeLiquify();
    group->insertNodeAtIndex(liquify, -1);
    addStrokes(*liquify, 2);
    const KXSharedPtrCpp<KXCoreImage> grey = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    ASSERT_EQ(liquify->createImage(params, grey.get(), out), kKXNoError);
    const auto first = KXSharedPtrCpp<KXCoreImage>::adopt(out);
    const KXCoreStackCacheEntry* entry = liquify->stackCache()->entryWithKey("render");
    ASSERT_TRUE(entry && entry->effectImage() && entry->brushImage());

    ASSERT_EQ(liquify->deleteStrokeAtIndex(0), kKXNoError);
    EXPECT_FALSE(entry->effectImage());
    EXPECT_FALSE(entry->brushImage());
    EXPECT_FALSE(entry->outputImage());
    ASSERT_EQ(liquify->createImage(params, grey.get(), out), kKXNoError);
    const auto second = KXSharedPtrCpp<KXCoreImage>::adopt(out);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(liquify->strokeCount(), 1);
}

// A liquify bundle whose item holds a filter of another kind has no liquify filter to hand the map to: its chain runs
// as every bundle's does.
TEST(LiquifyBundle, AnItemOfAnotherKindGetsNoMap)
{
    auto bundle = makeBundle("bundle_liquify", {"KXTestCountingFilter"});
    ASSERT_TRUE(bundle);
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(bundle->createFiltersImage(params, makeGreyImage().get(), out.outRef()), kKXNoError);
    EXPECT_TRUE(out);
}
