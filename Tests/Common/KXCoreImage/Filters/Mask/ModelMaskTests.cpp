/*
 * Puts a one-plane mask through the segmentation filter on the CPU and the GPU, and checks that
 * the quick mask filter holds its images without painting. The table cases use a mask at half the
 * extent's size. The tests after them pin the painted levels, a refused brush mode and the default
 * extent. Flat images keep the arithmetic plain, so one sampled pixel tells painting in from
 * painting out.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterQuickMask.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

/// The model's mask at half the size of the table's bounds.
void halfSizeMask(KXCoreFilterSegmentAnything& filter)
{
    // 48 by 36 against an extent of 96 by 72 is a factor of two both ways, and the extent starts
    // away from the mask's origin, so scaling and placing both matter.
    filter.setInputImage(makeTestImage({0, 0, 48, 36}, {.planes = 1}).get());
    filter.setExtent({37, -21, 96, 72});
}

KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, float value)
{
    const KXImagePtr pixels = KXImageMake(bounds, 16, 1);
    KXImageFillColor(pixels, {value, value, value, 1}, 0, 0);
    return KXCoreImage::imageFromKXImage(pixels);
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    ModelMasks,
    filterCase<KXCoreFilterSegmentAnything>("PaintIn", {{kKXSegmentAnythingBrushMode, int(kKXBrushModePaintIn)}},
                                            {.inputs = 0, .tolerance = 0.004f}, halfSizeMask),
    filterCase<KXCoreFilterSegmentAnything>("PaintOut", {}, {.inputs = 0, .tolerance = 0.004f}, halfSizeMask));

using ModelMask = RenderTest;

TEST_F(ModelMask, PaintsTheObjectInOrOut)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        // Painting in keeps the mask's level of 0.25; painting out inverts it, 1 - 0.25 = 0.75.
        for (const auto& [mode, expected] : {std::pair {kKXBrushModePaintIn, 0.25f}, {kKXBrushModePaintOut, 0.75f}}) {
            KXCoreFilterSegmentAnything filter;
            filter.setInputImage(flat({0, 0, 8, 8}, 0.25f).get());
            filter.setExtent({0, 0, 16, 16});
            filter.setBrushMode(mode);
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            // Pixel (9, 9) lies outside the 8 by 8 input but inside the 16 by 16 extent, so it has
            // the expected level only when the mask is stretched to the extent.
            EXPECT_NEAR(KXImageGetPixel(result, 9, 9).x, expected, 2e-3);
        }
    }
    KXCoreFilterSegmentAnything wrong;
    wrong.setInputImage(flat({0, 0, 8, 8}, 0.25f).get());
    // Input and destination are both usable here, which leaves the mode as the reason for the
    // error.
    wrong.setBrushMode(KXBrushMode(0));
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 16, 1);
    EXPECT_EQ(wrong.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr), kKXErrBadData);
    EXPECT_EQ(KXCoreFilterSegmentAnything().extent(), (_KXRectF {-500000, -500000, 1000000, 1000000}));
}

TEST_F(ModelMask, QuickMaskKeepsItsInputsAndDrawsNothing)
{
    KXSharedPtrCpp<KXCoreFilter> made;
    ASSERT_OK(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFSTR("KXCoreFilterQuickMask"), nullptr, made));
    auto* quick = dynamic_cast<KXCoreFilterQuickMask*>(made.get());
    ASSERT_TRUE(quick);
    EXPECT_FALSE(quick->image());
    const auto photo = flat({0, 0, 4, 4}, 0.5f);
    quick->setImage(photo.get());
    quick->setKeepImage(flat({0, 0, 4, 4}, 1).get());
    quick->setDropImage(flat({0, 0, 4, 4}, 0).get());
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 16, 1);
    // The 0.3 matches none of the three inputs (0.5, 1 and 0), so a filter that wrote one of them
    // would show.
    KXImageFillColor(destination, {0.3f, 0.3f, 0.3f, 1}, 0, 0);
    ASSERT_OK(quick->applyToCPUImage(destination, {0, 0, 4, 4}, nullptr));
    EXPECT_NEAR(KXImageGetPixel(destination, 1, 1).x, 0.3f, 1e-4);
    EXPECT_EQ(quick->image(), photo.get());
}
