/*
 * Checks a filter that takes no input picture and fills its extent with one constant, either a
 * mask value in a single plane or a colour in four.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

constexpr _KXRectF kExtent {37, -21, 96, 72};

} // namespace

INSTANTIATE_FILTER_TESTS(SpotColor,
                         filterCase<KXCoreFilterSpotColor>("Orange",
                                                           {{kKXSpotColorExtent, kExtent},
                                                            {kKXSpotColorColor, _KXVec4F {1, 0.5f, 0, 0.75f}}},
                                                           {.inputs = 0, .inertParams = {kKXSpotColorExtent}}));

using SpotColor = RenderTest;

TEST_F(SpotColor, FillsItsExtentWithAColourOrAMaskValue)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterSpotColor filter;
        filter.setExtent(kExtent);
        filter.setSingleChannelColor(0.25f);
        const KXImagePtr mask = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(mask);
        EXPECT_EQ(KXImageGetNumPlanes(mask), 1);
        EXPECT_NEAR(KXImageGetPixel(mask, 37, -21).x, 0.25, 1e-3);

        // The same filter is used again: the colour set last replaces the mask value, and the
        // output goes from one plane to four.
        filter.setColor({0, 0.5f, 1, 1});
        const KXImagePtr color = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(color);
        EXPECT_EQ(KXImageGetNumPlanes(color), 4);
        // This is the last pixel of the extent: 37 + 96 - 1 = 132 and -21 + 72 - 1 = 50.
        EXPECT_NEAR(KXImageGetPixel(color, 132, 50).y, 0.5, 1e-3);
    }
}
