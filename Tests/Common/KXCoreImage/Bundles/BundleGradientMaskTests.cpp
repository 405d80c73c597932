#include "Common/KXCoreImage/Bundles/KXCoreStackBundleLensBlur.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Stack/KXCoreStackCache.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroup.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreImage/Bundles/BundleTestSupport.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

KXSharedPtrC<__KXPreviewBugModel*> linearGradient()
{
    KXSharedPtrC<__KXPreviewBugModel*> gradient = KXAdoptC(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugShape(gradient, kKXBugShapeGradient);
    KXPreviewBugModelSetBugCenterRI(gradient, {0.5f, 0.5f});
    KXPreviewBugModelSetVertExtentPercent(gradient, 0.1f);
    KXPreviewBugModelSetFeatherAmountPercent(gradient, 0.1f);
    return gradient;
}

} // namespace

class BundleGradientMask : public RenderTest {};

// A gradient changed under a bundle reaches its brush image through `invalidateBug`, whether the gradient was given
// another model or its model was changed in place. `invalidateBrushImage` alone drops the bundle's brush image only:
// the mask group keeps its masks until it is told which of them changed.
TEST_F(BundleGradientMask, AChangedGradientReachesTheBrushImageThroughInvalidateBug)
{
    TestStackCtrlr ctrlr;
    TestModel model(&ctrlr);
    const auto group = KXMakeShared<KXCoreStackGroup>();
    model.insertNodeAtIndex(group, -1);
    auto bundle = KXDynamicCast<KXCoreStackBundleLensBlur>(makeBundle("bundle_lens_blur", {"KXCoreFilterLensBlur"}));
    ASSERT_TRUE(bundle);
    group->insertNodeAtIndex(bundle, -1);
    KXCoreStackMaskGroup* made = nullptr;
    ASSERT_OK(KXCoreStackMaskGroup::createMaskGroup(kKXCoreStackDefaultMaskBlack, made));
    const KXSharedPtrCpp<KXCoreStackMaskGroup> mask = KXAdopt(made);
    const auto first = linearGradient();
    KXCoreStackMaskBundleBug* bug = nullptr;
    ASSERT_OK(mask->makeBugMask(bug, first.get(), {.compositeOp = kKXCoreStackMaskCompositeOpAdd}));
    bundle->setMask(mask.get());

    KXCoreStackCreateImageParams params("render");
    KXCoreStackCacheEntry* const entry = bundle->stackCache()->makeEntry(params.renderID());
    // The mask's top row less its bottom row: about 1 or -1 for a gradient from one to the other.
    const auto topLessBottom = [&] {
        KXCoreImage* brush = nullptr;
        EXPECT_OK(bundle->createBrushImage(params, entry, brush));
        const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(brush);
        const KXImagePtr pixels = renderImage(image, KXCorePixelJob::kRenderModeCPU);
        EXPECT_TRUE(pixels);
        return pixels ? KXImageGetPixel(pixels.get(), 32, 2).x - KXImageGetPixel(pixels.get(), 32, 45).x : 0.0f;
    };
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 64, 48}, 16, 4).get());
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_OK(bundle->createImage(params, photo.get(), out.outRef()));
    const float before = topLessBottom();
    ASSERT_NEAR(std::abs(before), 1, 0.02f);

    const auto second = linearGradient();
    KXPreviewBugModelSetInverted(second, true);
    bug->setBugModel(second.get());
    ASSERT_OK(bundle->invalidateBug(second.get()));
    EXPECT_NEAR(topLessBottom(), -before, 0.02f) << "another model";

    KXPreviewBugModelSetInverted(second, false);
    ASSERT_OK(bundle->invalidateBug(second.get()));
    EXPECT_NEAR(topLessBottom(), before, 0.02f) << "the same model changed";
}
