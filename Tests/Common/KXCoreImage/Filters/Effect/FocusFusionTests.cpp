#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionMask.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/RenderTest.h"

INSTANTIATE_FILTER_TESTS(FocusFusion,
                         filterCase<KXCoreFilterFocusFusionMask>("MaskOfTheMiddleSource", {}, {.outliers = 0.02f},
                                                                 [](KXCoreFilterFocusFusionMask& filter) {
                                                                     filter.setNumImages(3);
                                                                     filter.setMaskIndex(1);
                                                                 }));

using FocusFusionMask = RenderTest;

// Labels as an 8-bit segment image stores them, one column for each source of 14.
TEST_F(FocusFusionMask, DecodesEightBitLabelsToTheirSourceAndStaysOpaque)
{
    constexpr int kCount = 14;
    const KXImagePtr segments = KXImageMake({0, 0, kCount, 2}, 8, 4);
    for (int k = 0; k < kCount; ++k)
        for (int y = 0; y < 2; ++y)
            KXImageSetPixel(segments, k, y, {float(255 * k / kCount) / 255, 0, 0, 1});
    for (const int index : {-1, 0, 5, 13}) {
        KXCoreFilterFocusFusionMask filter;
        filter.setSegmentImage(KXCoreImage::imageFromKXImage(segments).get());
        filter.setNumImages(kCount);
        filter.setMaskIndex(index);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr mask = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(mask);
            for (int k = 0; k < kCount; ++k) {
                const _KXVec4F pixel = KXImageGetPixel(mask, k, 1);
                EXPECT_EQ(pixel.x, k == index ? 1.0f : 0.0f) << "source " << k << " mask " << index;
                EXPECT_EQ(pixel.w, 1.0f);
            }
        }
    }
}

TEST_F(FocusFusionMask, NoSourcesMakeEveryLabelTheFirst)
{
    const KXImagePtr segments = KXImageMake({0, 0, 4, 4}, 32, 4);
    KXImageFillColor(segments, {0.9f, 0.9f, 0.9f, 1}, 0, 3);
    KXCoreFilterFocusFusionMask filter;
    filter.setSegmentImage(KXCoreImage::imageFromKXImage(segments).get());
    filter.setMaskIndex(0);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr mask = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(mask);
        EXPECT_EQ(KXImageGetPixel(mask, 2, 2).x, 1.0f);
    }
}

TEST_F(FocusFusionMask, ACancelIsReportedAsSuch)
{
    const KXImagePtr segments = KXImageMake({0, 0, 8, 8}, 8, 4);
    KXCoreFilterFocusFusionMask filter;
    filter.setSegmentImage(KXCoreImage::imageFromKXImage(segments).get());
    filter.setNumImages(2);
    filter.setMaskIndex(0);
    (void)filter.outputImage();
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 8, 4);
    const auto progress = KXProgressCreate();
    KXProgressSetCancel(progress.get());
    EXPECT_EQ(filter.applyToCPUImage(destination, {0, 0, 8, 8}, progress.get()), kKXErrCancelled);
}
