#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreCropParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

// What the masks refuse or take without reading past their children, through a missing stack controller or through
// a missing delegate.

namespace {

class MaskGuards : public RenderTest {
protected:
    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);
};

} // namespace

// An index outside the masks, before the first as past the last, is refused with the code that the group gives for
// one past the last.
TEST_F(MaskGuards, TheMaskGroupRefusesIndexesOutsideItsMasks)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    const int count = group->childCount();
    using Copy = std::function<int(KXCoreStackMaskGroup&, int)>;
    const auto copyOne = [](KXCoreStackMaskGroup& g, int index) {
        KXCoreStackMaskGroup* copy = nullptr;
        const int status = g.createCopyOneMaskBundle(index, copy);
        KXSharedPtrCpp<KXCoreStackMaskGroup> held = KXAdopt(copy);
        return status;
    };
    const auto copyBelow = [](KXCoreStackMaskGroup& g, int index) {
        KXCoreStackMaskGroup* copy = nullptr;
        const int status = g.createCopyMaskBundleAndBelow(index, copy);
        KXSharedPtrCpp<KXCoreStackMaskGroup> held = KXAdopt(copy);
        return status;
    };
    const auto single = [](KXCoreStackMaskGroup& g, int index) {
        KXCoreStackCreateImageParams params = maskRequest();
        KXCoreImage* image = nullptr;
        const int status = g.createSingleMaskImage(params, index, image);
        KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
        return status;
    };
    const struct {
        const char* operation;
        Copy call;
        int index;
        int expected;
    } rows[] = {
        {"createCopyOneMaskBundle", copyOne, -1, kKXErrBadData},
        {"createCopyOneMaskBundle", copyOne, count, kKXErrBadData},
        {"createCopyOneMaskBundle", copyOne, 0, kKXNoError},
        {"createCopyMaskBundleAndBelow", copyBelow, -1, kKXErrBadData},
        {"createCopyMaskBundleAndBelow", copyBelow, count, kKXErrBadData},
        {"createCopyMaskBundleAndBelow", copyBelow, 0, kKXNoError},
        {"createSingleMaskImage", single, -1, kKXErrBadData},
        {"createSingleMaskImage", single, count, kKXErrBadData},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(*group, row.index), row.expected) << row.operation << " " << row.index;
    EXPECT_EQ(group->childCount(), count);
}

// A mask that is in no stack yet (the stack controller hands masks their pixels before it inserts them) takes pixels
// without a controller to ask for its texture preference; a traversal without a delegate visits nothing.
TEST_F(MaskGuards, AMaskOutsideAStackTakesItsPixels)
{
    auto mask = KXMakeShared<CountingMask>();
    ASSERT_FALSE(mask->stackCtrlr());
    const KXImagePtr pixels = KXImageMake({0, 0, 8, 8}, 16, 1);
    const auto pair = KXMakeShared<KXCorePixelPair>(pixels, nullptr);
    const struct {
        const char* operation;
        std::function<int(KXCoreStackMaskBundle&)> call;
        bool hasPixels;
    } rows[] = {
        {"setPixels", [&](KXCoreStackMaskBundle& m) { return m.setPixels(pair.get()), int(kKXNoError); }, true},
        {"loadPixels", [&](KXCoreStackMaskBundle& m) { return m.loadPixels(pixels.get()); }, true},
        {"visit", [](KXCoreStackMaskBundle& m) { return m.visit(nullptr), int(kKXNoError); }, false},
    };
    for (const auto& row : rows) {
        mask->setPixels(nullptr);
        EXPECT_EQ(row.call(*mask), kKXNoError) << row.operation;
        EXPECT_EQ(mask->hasPixels(), row.hasPixels) << row.operation;
    }
}

// A raster mask before its creator gives it an image, whose filter has nothing to draw, passes the composite below
// through, on both paths.
TEST_F(MaskGuards, ARasterMaskWithoutItsImagePassesTheCompositeBelow)
{
    for (const auto mode : {kOnCPU, kOnGPU}) {
        // The first raster mask turns a white base black.
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
        KXCoreStackMaskBundleRaster* raster = nullptr;
        ASSERT_EQ(group->makeRasterMask(raster), kKXNoError);
        ASSERT_FALSE(raster->image());
        const KXImagePtr out = renderGroup(*group, ctrlr, mode);
        ASSERT_TRUE(out) << mode;
        ASSERT_EQ(group->defaultMaskType(), kKXCoreStackDefaultMaskBlack);
        EXPECT_NEAR(sampleAt(out, 10, 10), 0.0f, 2e-3) << mode;
        root->removeNode(group);
    }
}

// A gradient in no stack yet has no settings version to crop by: a crop leaves its model alone.
TEST_F(MaskGuards, AGradientOutsideAStackCropsNothing)
{
    auto bug = KXMakeShared<KXCoreStackMaskBundleBug>();
    const KXSharedPtrC<__KXPreviewBugModel*> model = KXAdoptC(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugCenterRI(model, {0.5f, 0.5f});
    bug->setBugModel(model.get());
    ASSERT_FALSE(bug->stackCtrlr());
    EXPECT_EQ(bug->crop({.previousCropRect = {0, 0, 64, 48}, .newCropRect = {0, 0, 32, 24}}), kKXNoError);
    EXPECT_EQ(KXPreviewBugModelGetBugCenterRI(bug->bugModel()), (_KXPointF {0.5f, 0.5f}));
}
