/*
 * Checks how the lens blur bundle turns its mask into a brush image, hands that to its blur filter
 * and caches the blurred result. The first test calls createBrushImage directly, with no mask and
 * with no cache entry. The second renders a photo through a gradient mask, compares one row at
 * each end, and then follows the cache entry's effect image as the mask stays the same and is
 * replaced.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleLensBlur.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlur.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Stack/KXCoreStackCache.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Stack/KXCoreStackItem.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreImage/Bundles/BundleTestSupport.h"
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
    // The pointer starts as a non-null dummy that is never dereferenced, so finding null after the
    // refused call proves that createBrushImage clears its output even on failure.
    KXCoreImage* out = reinterpret_cast<KXCoreImage*>(&params);
    EXPECT_EQ(bundle->createBrushImage(params, nullptr, out), kKXErrBadParam);
    EXPECT_EQ(out, nullptr);

    // With an entry but no mask the call succeeds and yields null, so callers have to check the
    // image as well as the error.
    KXCoreStackCacheEntry* entry = bundle->stackCache()->makeEntry(params.renderID());
    ASSERT_OK(bundle->createBrushImage(params, entry, out));
    EXPECT_EQ(out, nullptr) << "no mask, no brush";
    EXPECT_EQ(blur->maskImage(), nullptr);
}

namespace {

/// The largest difference of a row's colour samples between two pictures.
float rowDifference(const __KXImage* a, const __KXImage* b, int y)
{
    // Only x, y and z are compared, so a difference in the fourth sample goes unnoticed. The
    // columns come from the first picture's bounds, and the second has to cover them too.
    float most = 0;
    const _KXRect bounds = KXImageGetBounds(a);
    for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
        const _KXVec4F p = KXImageGetPixel(a, x, y), q = KXImageGetPixel(b, x, y);
        most = std::max({most, std::abs(p.x - q.x), std::abs(p.y - q.y), std::abs(p.z - q.z)});
    }
    return most;
}

} // namespace

class LensBlurBundleRender : public RenderTest {};

// Through a black mask with a linear gradient the photo stays sharp where the mask is black and is blurred where it
// is white; an unchanged mask keeps the cached blur, a new one drops it.
TEST_F(LensBlurBundleRender, BlursThePhotoOnlyWhereTheMaskSays)
{
    TestStackCtrlr ctrlr;
    TestModel model(&ctrlr);
    const auto group = KXMakeShared<KXCoreStackGroup>();
    model.insertNodeAtIndex(group, -1);
    auto bundle = KXDynamicCast<KXCoreStackBundleLensBlur>(makeBundle("bundle_lens_blur", {"KXCoreFilterLensBlur"}));
    ASSERT_TRUE(bundle);
    group->insertNodeAtIndex(bundle, -1);
    bundle->stackItemAtIndex(0)->setParamFloat(kKXLensBlurRadius, 30);
    KXCoreStackMaskGroup* made = nullptr;
    ASSERT_OK(KXCoreStackMaskGroup::createMaskGroup(kKXCoreStackDefaultMaskBlack, made));
    const KXSharedPtrCpp<KXCoreStackMaskGroup> mask = KXAdopt(made);
    const KXSharedPtrC<__KXPreviewBugModel*> gradient = KXAdoptC(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugShape(gradient, kKXBugShapeGradient);
    KXPreviewBugModelSetBugCenterRI(gradient, {0.5f, 0.5f});
    KXPreviewBugModelSetVertExtentPercent(gradient, 0.1f);
    KXPreviewBugModelSetFeatherAmountPercent(gradient, 0.1f);
    KXCoreStackMaskBundleBug* bug = nullptr;
    // Added onto a black group, the gradient is the only source of white, so the blur can show
    // only where the gradient lets it.
    ASSERT_OK(mask->makeBugMask(bug, gradient.get(), {.compositeOp = kKXCoreStackMaskCompositeOpAdd}));
    bundle->setMask(mask.get());

    const KXImagePtr photo = makeTestPicture({0, 0, 64, 48}, {.depth = 16, .planes = 4});
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(photo.get());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    const LogCapture log;
    ASSERT_OK(bundle->createImage(params, input.get(), out.outRef())) << log.text();
    auto* const blur = dynamic_cast<KXCoreFilterLensBlur*>(bundle->stackItemAtIndex(0)->filter());
    ASSERT_TRUE(blur && blur->maskImage()) << "the mask goes to the blur";
    const KXImagePtr rendered = renderImage(out, KXCorePixelJob::kRenderModeCPU);
    // The filter still owns its mask image, so it is retained for the render; adopting it would
    // release a reference this test does not hold.
    const KXImagePtr maskPixels
        = renderImage(KXSharedPtrCpp<KXCoreImage>::retain(blur->maskImage()), KXCorePixelJob::kRenderModeCPU);
    ASSERT_TRUE(rendered && maskPixels);
    const float top = KXImageGetPixel(maskPixels.get(), 32, 2).x, bottom = KXImageGetPixel(maskPixels.get(), 32, 45).x;
    ASSERT_NEAR(std::abs(top - bottom), 1, 0.01f) << "one end of the gradient is white, the other black";
    // The test does not assume which way the gradient runs. With top 0 and bottom 1, row 2 is the
    // sharp one and row 45 the blurred one; with the values swapped, so are the rows. Both lie far
    // from the gradient's centre at row 24 of 48.
    const int sharpRow = top < bottom ? 2 : 45, blurredRow = top < bottom ? 45 : 2;
    // The sharp row may differ by one and a half 8-bit steps, about 0.006, while the blurred row
    // has to exceed 0.1, so the two outcomes cannot be confused.
    EXPECT_LT(rowDifference(rendered.get(), photo.get(), sharpRow), 1.5f / 255) << "sharp where the mask is black";
    EXPECT_GT(rowDifference(rendered.get(), photo.get(), blurredRow), 0.1f) << "blurred where it is white";

    KXCoreStackCacheEntry* const entry = bundle->stackCache()->entryWithKey("render");
    ASSERT_TRUE(entry && entry->effectImage());
    // Kept only to compare addresses: the second createImage has to leave this very image in the
    // entry.
    KXCoreImage* const effect = entry->effectImage();
    ASSERT_OK(bundle->createImage(params, input.get(), out.outRef()));
    EXPECT_EQ(entry->effectImage(), effect) << "an unchanged mask keeps the blur";
    // Another mask replaces it.
    ASSERT_OK(KXCoreStackMaskGroup::createMaskGroup(kKXCoreStackDefaultMaskWhite, made));
    const KXSharedPtrCpp<KXCoreStackMaskGroup> white = KXAdopt(made);
    bundle->setMask(white.get());
    // The brush image is cached apart from the mask, so it is dropped explicitly after the mask is
    // replaced.
    bundle->invalidateBrushImage();
    KXCoreImage* brush = nullptr;
    ASSERT_OK(bundle->createBrushImage(params, entry, brush));
    const KXSharedPtrCpp<KXCoreImage> newMask = KXAdopt(brush);
    // createBrushImage itself passes the new brush to the blur and clears the entry's effect
    // image; no createImage call is needed in between.
    EXPECT_EQ(blur->maskImage(), newMask.get());
    EXPECT_FALSE(entry->effectImage()) << "a new mask drops it";
}
