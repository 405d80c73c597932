/*
 * Grows masks from a keep stroke and a drop stroke, each down one column of a test photo, and
 * checks which requests make a mask build its pixels. The fixture opens the photo settings cache
 * and gives the controller its photo before a mask needs either. A quick mask stays without pixels
 * for an ordinary request and builds and stores them for a caching one, while the base mask builds
 * them for a preview. Both tests judge the result by comparing a sample in the kept column with
 * one in the dropped column.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>

namespace {

/// Strokes down a column of the photo.
KXSharedPtrCpp<KXCoreFilterBrushMask> column(float x)
{
    auto brush = KXMakeShared<KXCoreFilterBrushMask>();
    KXCoreFilterBrushMaskParams params;
    params.paintMode = kKXCorePaintModePaint;
    brush->beginStroke(params);
    // Twenty dabs from y = 4 to y = 42. With steps of 2 and an inner radius of 2 they overlap into
    // an unbroken stroke, and the outer radius of 4 stays within the 48 rows.
    for (float y = 4; y < 44; y += 2)
        brush->addToStroke({.center = {x, y}, .innerRadius = 2, .outerRadius = 4});
    brush->endStroke();
    return brush;
}

class QuickMask : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        openPhotoSettingsCache();
        ctrlr.photo = makeTestPicture(KXRectFToKXRectISQ(ctrlr.rect));
    }

    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);
};

} // namespace

// Keep and drop strokes grow into a mask of the photo, built for a caching request and stored under the model ID.
TEST_F(QuickMask, KeepAndDropStrokesGrowIntoAMask)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleQuickMask* quick = nullptr;
    ASSERT_EQ(group->makeQuickMask({.compositeOp = kKXCoreStackMaskCompositeOpAdd}, quick), kKXNoError);
    // The brush from column() is a temporary that goes at the end of the statement, so the mask
    // has to hold its own reference.
    quick->setKeepBrushMask(column(10).get());
    quick->setDropBrushMask(column(54).get());
    // An ordinary request without cached pixels builds nothing and shows the base.
    const KXImagePtr plain = renderGroup(*group, ctrlr, kOnCPU, 1, "plain");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(quick->hasPixels());

    // A render ID of its own keeps this request from meeting an image left by the plain one.
    KXCoreStackCreateImageParams params = maskRequest(1, "cache");
    params.setCachePixels(kKXCoreStackCachePixelsStore);
    KXCoreImage* image = nullptr;
    ASSERT_EQ(group->createImage(params, image), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    ASSERT_TRUE(quick->hasPixels());
    ASSERT_TRUE(quick->cachedItem());
    // The request names no photo ID, so the pixels go under the controller's model ID.
    EXPECT_TRUE(quick->cachedItem()->exists(ctrlr.model));
    const KXImagePtr pixels = renderImage(held, kOnCPU, ctrlr.rect);
    ASSERT_TRUE(pixels);
    // The mask grows from the picture's content, so only the order of the two columns is checked
    // and not exact values.
    EXPECT_GT(sampleAt(pixels, 10, 24), sampleAt(pixels, 54, 24));
}

TEST_F(QuickMask, TheBaseMaskBuildsItsQuickMaskForPreviews)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    // The base mask is the group's last bundle, since new masks go in above it.
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(group->lastBundle());
    ASSERT_TRUE(base);
    base->setKeepBrushMask(column(12).get());
    base->setDropBrushMask(column(52).get());
    base->setUsesPixels(true);
    EXPECT_FALSE(base->mobileSafe());
    KXCoreStackCreateImageParams params = maskRequest(1, "preview");
    // No cache mode is set: the preview flag alone is enough for the base mask to build its
    // pixels.
    params.setPreview(true);
    KXCoreImage* image = nullptr;
    ASSERT_EQ(group->createImage(params, image), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    EXPECT_TRUE(base->hasPixels());
    EXPECT_EQ(base->displayName(), "Legacy Quick Mask AI");
    const KXImagePtr pixels = renderImage(held, kOnCPU, ctrlr.rect);
    ASSERT_TRUE(pixels);
    EXPECT_GT(sampleAt(pixels, 12, 24), sampleAt(pixels, 52, 24));
}
