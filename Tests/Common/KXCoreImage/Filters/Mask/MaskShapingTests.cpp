#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterChiselMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskExpand.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

/// A one-channel mask of 16 bits from rows of text: '#' on, '.' off, at `origin`.
KXSharedPtrCpp<KXCoreImage> maskOf(const std::vector<std::string>& rows, _KXPoint origin = {0, 0})
{
    const KXImagePtr pixels = KXImageMake({origin.x, origin.y, int(rows[0].size()), int(rows.size())}, 16, 1);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x)
            *pixels->pixel<uint16_t>(origin.x + int(x), origin.y + int(y)) = rows[y][x] == '#' ? 65535 : 0;
    }
    return KXCoreImage::imageFromKXImage(pixels);
}

KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, float value)
{
    const KXImagePtr pixels = KXImageMake(bounds, 16, 1);
    KXImageFillColor(pixels, {value, value, value, 1}, 0, 0);
    return KXCoreImage::imageFromKXImage(pixels);
}

int countOn(const KXImagePtr& image)
{
    int on = 0;
    const _KXRect b = KXImageGetBounds(image);
    for (int y = b.y; y < b.bottom(); ++y) {
        for (int x = b.x; x < b.right(); ++x)
            on += KXImageGetPixel(image, x, y).x > 0.5f;
    }
    return on;
}

/// Specks and a blob on the table's bounds.
void prepareExpand(KXCoreFilterMaskExpand& filter)
{
    filter.setInputImage(
        maskOf({"..........", "...##.....", "...##.....", "........#.", ".........."}, {60, 10}).get());
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    MaskShaping, filterCase<KXCoreFilterChiselMask>("ChiselIn", {{kKXChiselAmount, 3.0f}}, {.inputs = 2, .planes = 1}),
    filterCase<KXCoreFilterChiselMask>("ChiselOut", {{kKXChiselAmount, 2.5f}, {kKXChiselOut, true}},
                                       {.inputs = 2, .planes = 1}),
    filterCase<KXCoreFilterMaskExpand>("SoftExpansion", {{kKXExpandAmount, 2.5f}},
                                       {.inputs = 0, .bounds = {60, 10, 10, 5}}, prepareExpand),
    filterCase<KXCoreFilterMaskExpand>("HardExpansion", {{kKXExpandAmount, 3.0f}, {kKXExpandType, 1}},
                                       {.inputs = 0, .bounds = {60, 10, 10, 5}}, prepareExpand));

using MaskShaping = RenderTest;

TEST_F(MaskShaping, ChiselsACrossWhereTheSupportAllows)
{
    const auto dot = maskOf({".......", ".......", ".......", "...#...", ".......", ".......", "......."});
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterChiselMask grow;
        grow.setBaseImage(dot.get());
        grow.setSupportImage(flat({0, 0, 7, 7}, 1).get());
        grow.setChiselAmount(2);
        EXPECT_EQ(countOn(renderImage(grow.outputImage(), path)), 9) << "a plus sign, not a square";
        grow.setSupportImage(flat({0, 0, 7, 7}, 0).get());
        EXPECT_EQ(countOn(renderImage(grow.outputImage(), path)), 1);

        // Next to the edge the white border keeps a full mask from being shaved.
        KXCoreFilterChiselMask shave;
        shave.setBaseImage(flat({0, 0, 7, 7}, 1).get());
        shave.setSupportImage(flat({0, 0, 7, 7}, 1).get());
        shave.setChiselAmount(0.5f);
        shave.setChiselOut(true);
        EXPECT_EQ(countOn(renderImage(shave.outputImage(), path)), 49);
    }
}

TEST_F(MaskShaping, ExpandsByTheAmountSoftlyOrHard)
{
    std::vector<std::string> rows(41, std::string(41, '.'));
    rows[20][20] = '#';
    const auto dot = maskOf(rows, {3000, 2500});
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterMaskExpand filter;
        filter.setInputImage(dot.get());
        filter.setAmount(6);
        filter.setType(KXCoreFilterMaskExpand::Hard);
        const KXImagePtr hard = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(hard);
        // Far from the origin, where half floats would have rounded the seed's position.
        EXPECT_NEAR(KXImageGetPixel(hard, 3020 + 5, 2520).x, 1, 1e-3) << "within the distance";
        EXPECT_NEAR(KXImageGetPixel(hard, 3020 + 6, 2520).x, 0, 1e-3) << "at the distance";
        EXPECT_NEAR(KXImageGetPixel(hard, 3020 + 3, 2520 + 4).x, 1, 1e-3);
        filter.setType(KXCoreFilterMaskExpand::Soft);
        filter.setAmount(8);
        const KXImagePtr soft = renderImage(filter.outputImage(), path);
        const float t = 1 - 4 / 8.0f;
        EXPECT_NEAR(KXImageGetPixel(soft, 3024, 2520).x, t * t * (3 - 2 * t), 2e-3);
        EXPECT_NEAR(KXImageGetPixel(soft, 3020, 2520).x, 1, 1e-3);
    }
}

TEST_F(MaskShaping, ExpansionChainsHalvingJumps)
{
    KXCoreFilterMaskExpand filter;
    filter.setInputImage(flat({0, 0, 1000, 300}, 0).get());
    filter.setAmount(600);
    EXPECT_EQ(filter.jumpDistances(), (std::vector<int> {499, 249, 124, 62, 31, 15, 7, 3, 1}));
    filter.setAmount(5);
    EXPECT_EQ(filter.jumpDistances(), (std::vector<int> {5, 2, 1}));
    filter.setAmount(INFINITY);
    EXPECT_EQ(filter.jumpDistances().front(), 499);
    filter.setAmount(0.0005f);
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());

    // A negative amount floods nothing: the mask thresholded at the seed's level.
    KXCoreFilterMaskExpand shrink;
    shrink.setInputImage(maskOf({"....", ".##.", "...."}).get());
    shrink.setAmount(-3);
    EXPECT_TRUE(shrink.jumpDistances().empty());
    for (const auto path : {kOnCPU, kOnGPU})
        EXPECT_EQ(countOn(renderImage(shrink.outputImage(), path)), 2);
}
