/*
 * Checks the mask base class through PlainMask, which adds nothing to it but access to a protected
 * helper: operations and paint modes, naming, loading, rendering and the global cache. The
 * rendering test first inserts its mask into a test root that has a controller, while the other
 * two use masks that stand in no stack. An image that comes back through a raw pointer is adopted,
 * so that the test releases it.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>

namespace {

/// A mask kind with nothing of its own, to reach the base's protected helpers.
class PlainMask final : public KXCoreStackMaskBundle {
public:
    using KXCoreStackMaskBundle::paintModeToCompositeOp;
};

class MaskBundleBase : public RenderTest {
protected:
    // Declared before root, which is given its address: members are destroyed in reverse order, so
    // the controller outlives the root.
    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);
};

} // namespace

TEST_F(MaskBundleBase, OperationsPaintModesNamesAndItems)
{
    EXPECT_EQ(KXCoreStackMaskBundle::compositeOpToPaintMode(kKXCoreStackMaskCompositeOpIntersect),
              kKXCorePaintModePaint);
    EXPECT_EQ(KXCoreStackMaskBundle::compositeOpToPaintMode(kKXCoreStackMaskCompositeOpSubtract),
              kKXCorePaintModeErase);
    EXPECT_EQ(PlainMask::paintModeToCompositeOp(KXCorePaintMode(7)), kKXCoreStackMaskCompositeOpNone);
    EXPECT_EQ(PlainMask::paintModeToCompositeOp(kKXCorePaintModeErase), kKXCoreStackMaskCompositeOpSubtract);

    auto mask = KXMakeShared<PlainMask>();
    // The display name falls back from the override name to the default name and then to the class
    // ID.
    mask->setClassID("plain");
    EXPECT_EQ(mask->displayName(), "plain");
    mask->setDefaultName("Default");
    EXPECT_EQ(mask->displayName(), "Default");
    mask->setOverrideName("Mine");
    EXPECT_EQ(mask->displayName(), "Mine");
    EXPECT_EQ(mask->stackItemWithClassID("mask_options"), mask->maskOptionsItem());
    EXPECT_EQ(mask->childCount(), 0);
    EXPECT_EQ(mask->supportedCompositeOps(), KXCoreStackMaskCompositeOps(7));
    EXPECT_EQ(KXCoreStackMaskBundle::createGlobalAIModelKey(CFSTR("subject-select"), 3), "aimodel-subject-select-3");
}

TEST_F(MaskBundleBase, OpacityIsReadOnlyWithItsOperation)
{
    auto mask = KXMakeShared<PlainMask>();
    mask->setClassID("plain");
    CFMutableDictionaryPtr info;
    ASSERT_EQ(mask->createInfo(nullptr, info), kKXNoError);
    // Without the operation the stored opacity of 0.25 is ignored: the mask loads as add at full
    // opacity 1, while invert is still read.
    info->remove(CFSTR("composite_op"));
    info->set(CFSTR("composite_opacity"), 0.25f);
    info->set(CFSTR("invert"), true);
    auto loaded = KXMakeShared<PlainMask>();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(loaded->compositeOp(), kKXCoreStackMaskCompositeOpAdd);
    EXPECT_FLOAT_EQ(loaded->compositeOpacity(), 1);
    EXPECT_TRUE(loaded->invert());
}

TEST_F(MaskBundleBase, CompositesAndPassThroughs)
{
    auto mask = KXMakeShared<PlainMask>();
    ASSERT_EQ(root->insertNodeAtIndex(mask, -1), kKXNoError);
    KXCoreStackCreateImageParams params = maskRequest();
    params.setSingleLayerMask(true);
    KXSharedPtrCpp<KXCoreImage> out;
    // A single-layer request with neither image succeeds and leaves out empty, so the status alone
    // doesn't tell that there is an image.
    ASSERT_EQ(mask->createCompositeImage(params, nullptr, nullptr, 1, out), kKXNoError);
    EXPECT_FALSE(out);

    // Without enabled items the base's own mask is its input; a disabled mask passes the input through and caches it.
    auto color = KXMakeShared<KXCoreFilterSpotColor>();
    const KXSharedPtrCpp<KXCoreImage> input = color->outputImage();
    KXCoreStackCreateImageParams request = maskRequest();
    ASSERT_EQ(mask->createBrushImage(request, input, out), kKXNoError);
    EXPECT_EQ(out.get(), input.get());
    mask->setEnabled(false);
    KXCoreImage* image = nullptr;
    ASSERT_EQ(mask->createImage(request, input, image), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    EXPECT_EQ(image, input.get());
    EXPECT_EQ(mask->outputImage(request.renderID()), input.get());

    // Global cache entries are stored only at 100 %.
    EXPECT_EQ(mask->saveCachedItemGlobal("model", "key", static_cast<__KXImage*>(nullptr), 0.5f), kKXNoError);
    // The casts pick the overload. At 0.5 nothing is stored, so the null image above is no error;
    // at 1 the null pixel pair would be stored, so it's refused.
    EXPECT_EQ(mask->saveCachedItemGlobal("model", "key", static_cast<KXCorePixelPair*>(nullptr), 1), kKXErrBadData);
}
