#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLensBlur.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlur.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST(LensBlurBundle, HandsNoMaskToItsBlurWithoutOneAndRefusesWithoutACacheEntry)
{
    auto bundle = KXDynamicCast<KXCoreStackBundleLensBlur>(makeBundle("bundle_lens_blur", {"KXCoreFilterLensBlur"}));
    ASSERT_TRUE(bundle);
    auto* blur = dynamic_cast<KXCoreFilterLensBlur*>(bundle->stackItemAtIndex(0)->filter());
    ASSERT_TRUE(blur);

    KXCoreStackCreateImageParams params;
    KXCoreImage* out = reinterpret_cast<KXCoreImage*>(&params);
    EXPECT_EQ(bundle->createBrushImage(params, nullptr, out), kKXErrBadParam);
    EXPECT_EQ(out, nullptr);

    KXCoreStackCacheEntry* entry = bundle->stackCache()->makeEntry(params.renderID());
    ASSERT_OK(bundle->createBrushImage(params, entry, out));
    EXPECT_EQ(out, nullptr) << "no mask, no brush";
    EXPECT_EQ(blur->maskImage(), nullptr);
}

namespace {

/// The largest difference of a row's colour samples between two pictures.
float rowDifference(const __KXImage* a, const __KXImage* b, int y)
{
    float most = 0;
    const _KXRect bounds = KXImageGetBounds(a);
    for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
        const _KXVec4F p = KXImageGetPixel(a, x, y), q = KXImageGetPixel(b, x, y);
        most = std::max({most, std::abs(p.x - q.x), std::abs(p.y - q.y), std::abs(p.z - q.z)});
    }
    return most;
}

/// A horizontal linear gradient across the middle of the picture, from one end of the mask to the other.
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

/// A lens blur bundle in a group of a stack model, under a black mask that adds a linear gradient.
class LensBlurBundleRender : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        const auto group = KXMakeShared<KXCoreStackGroup>();
        model.insertNodeAtIndex(group, -1);
        bundle = KXDynamicCast<KXCoreStackBundleLensBlur>(makeBundle("bundle_lens_blur", {"KXCoreFilterLensBlur"}));
        ASSERT_TRUE(bundle);
        group->insertNodeAtIndex(bundle, -1);
        KXCoreStackMaskGroup* made = nullptr;
        ASSERT_OK(KXCoreStackMaskGroup::createMaskGroup(kKXCoreStackDefaultMaskBlack, made));
        mask = KXAdopt(made);
        ASSERT_OK(mask->makeBugMask(bug, gradient.get(), {.compositeOp = kKXCoreStackMaskCompositeOpAdd}));
        bundle->setMask(mask.get());
    }

    TestStackCtrlr ctrlr;
    TestModel model {&ctrlr};
    KXSharedPtrCpp<KXCoreStackBundleLensBlur> bundle;
    KXSharedPtrCpp<KXCoreStackMaskGroup> mask;
    const KXSharedPtrC<__KXPreviewBugModel*> gradient = linearGradient();
    KXCoreStackMaskBundleBug* bug = nullptr;
};

// Through a black mask with a linear gradient the photo stays sharp where the mask is black and is blurred where it
// is white; an unchanged mask keeps the cached blur, a new one drops it.
TEST_F(LensBlurBundleRender, BlursThePhotoOnlyWhereTheMaskSays)
{
    bundle->stackItemAtIndex(0)->setParamFloat(kKXLensBlurRadius, 30);
    const KXImagePtr photo = makeTestPicture({0, 0, 64, 48}, {.depth = 16, .planes = 4});
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(photo.get());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    const LogCapture log;
    ASSERT_OK(bundle->createImage(params, input.get(), out.outRef())) << log.text();
    auto* const blur = dynamic_cast<KXCoreFilterLensBlur*>(bundle->stackItemAtIndex(0)->filter());
    ASSERT_TRUE(blur && blur->maskImage()) << "the mask goes to the blur";
    const KXImagePtr rendered = renderImage(out, KXCorePixelJob::kRenderModeCPU);
    const KXImagePtr maskPixels
        = renderImage(KXSharedPtrCpp<KXCoreImage>::retain(blur->maskImage()), KXCorePixelJob::kRenderModeCPU);
    ASSERT_TRUE(rendered && maskPixels);
    const float top = KXImageGetPixel(maskPixels.get(), 32, 2).x, bottom = KXImageGetPixel(maskPixels.get(), 32, 45).x;
    ASSERT_NEAR(std::abs(top - bottom), 1, 0.01f) << "one end of the gradient is white, the other black";
    const int sharpRow = top < bottom ? 2 : 45, blurredRow = top < bottom ? 45 : 2;
    EXPECT_LT(rowDifference(rendered.get(), photo.get(), sharpRow), 1.5f / 255) << "sharp where the mask is black";
    EXPECT_GT(rowDifference(rendered.get(), photo.get(), blurredRow), 0.1f) << "blurred where it is white";

    KXCoreStackCacheEntry* const entry = bundle->stackCache()->entryWithKey("render");
    ASSERT_TRUE(entry && entry->effectImage());
    KXCoreImage* const effect = entry->effectImage();
    ASSERT_OK(bundle->createImage(params, input.get(), out.outRef()));
    EXPECT_EQ(entry->effectImage(), effect) << "an unchanged mask keeps the blur";
    // Another mask replaces it.
    KXCoreStackMaskGroup* made = nullptr;
    ASSERT_OK(KXCoreStackMaskGroup::createMaskGroup(kKXCoreStackDefaultMaskWhite, made));
    const KXSharedPtrCpp<KXCoreStackMaskGroup> white = KXAdopt(made);
    bundle->setMask(white.get());
    bundle->invalidateBrushImage();
    KXCoreImage* brush = nullptr;
    ASSERT_OK(bundle->createBrushImage(params, entry, brush));
    const KXSharedPtrCpp<KXCoreImage> newMask = KXAdopt(brush);
    EXPECT_EQ(blur->maskImage(), newMask.get());
    EXPECT_FALSE(entry->effectImage()) << "a new mask drops it";
}

// A gradient changed under a bundle reaches its brush image through `invalidateBug`, whether the gradient was given
// another model or its model was changed in place. `invalidateBrushImage` alone drops the bundle's brush image only:
// the mask group keeps its masks until it is told which of them changed.
TEST_F(LensBlurBundleRender, AChangedGradientReachesTheBrushImageThroughInvalidateBug)
{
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
