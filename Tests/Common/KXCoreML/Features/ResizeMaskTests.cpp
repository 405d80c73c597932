/*
 * Checks the masks that weight tiles when they are blended: zero at the left and top edges, rising
 * to full weight over the feather distance. The fixture builds a mask at 8 or 16 bits and flattens
 * it row by row into integers, so both depths are compared by the same code, against fixed values
 * and against a formula in double precision. The last test covers the tile record, whose move
 * hands over its image reference.
 */
#include "Common/KXCoreML/Features/KXCoreMLResize.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <numbers>

class KXCoreMLResizeTest : public testing::Test {
protected:
    // Any depth other than 8 goes to the 16-bit builder, so callers must pass one of these two
    // depths.
    static int build(__KXImage* mask, float feather)
    {
        return KXImageGetDepth(mask) == 8 ? KXCoreMLResize::createTileBlendMask8(mask, feather)
                                          : KXCoreMLResize::createTileBlendMask16(mask, feather);
    }

    /// A mask of the given size and depth at the origin, filled by its builder; its pixels row by row.
    static std::vector<int> mask(int depth, int width, int height, float feather)
    {
        KXImagePtr image;
        EXPECT_OK(KXImageCreateWithParams2({0, 0, width, height}, depth, 1, kKXColorSpaceTypeGray, 0,
                                           kKXImageDataSourceMemory, image.out()));
        EXPECT_OK(build(image.get(), feather));
        return pixels(image.get());
    }

    static std::vector<int> pixels(__KXImage* image)
    {
        // Counting rows and columns from 0 relies on the mask lying at the origin; only the size
        // is taken from the bounds.
        const _KXRect bounds = KXImageGetBounds(image);
        std::vector<int> values;
        KXImageAccess access(image);
        for (int y = 0; y < bounds.height; ++y) {
            for (int x = 0; x < bounds.width; ++x) {
                if (KXImageGetDepth(image) == 8)
                    values.push_back(access.ReadRow<uint8_t>(y, x, 1)[0]);
                else
                    values.push_back(access.ReadRow<uint16_t>(y, x, 1)[0]);
            }
        }
        return values;
    }
};

namespace {

/// The weight in double precision, as an independent reference.
int reference(double distance, double feather, double scale)
{
    // Clamping keeps pixels further in than the feather at full weight. At distance 2 with feather
    // 4, t is 0.5 and its square 0.25, so the weight is (1 - cos(pi/4)) / 2 = 0.146, which gives
    // 37 at 8 bits after truncation.
    const double t = std::clamp(distance / feather, 0.0, 1.0);
    return int((1 - std::cos(std::numbers::pi * t * t)) / 2 * scale);
}

} // namespace

TEST_F(KXCoreMLResizeTest, WeightsFallToZeroAtTheEdgesWithTheSquareInsideTheCosine)
{
    // The two sides differ because column c lies c pixels from the left edge but width - c from
    // the right. Column 0 has distance 0 and weight 0, while the last column has distance 1 and
    // weight 2 at 8 bits.
    struct Case {
        int depth;
        std::vector<int> fromLeft;
        int last;
        int secondToLast;
    };
    for (const Case& test :
         {Case {8, {0, 2, 37, 152, 255, 255}, 2, 37}, Case {16, {0, 629, 9597, 39160, 65535, 65535}, 629, 9597}}) {
        SCOPED_TRACE(test.depth);
        const int width = 20;
        const std::vector<int> values = mask(test.depth, width, 20, 4);
        // Row 10 is 10 pixels from top and bottom, beyond the feather of 4, so the columns alone
        // decide these weights.
        const int middle = 10 * width;
        for (size_t c = 0; c < test.fromLeft.size(); ++c)
            EXPECT_EQ(values[middle + c], test.fromLeft[c]) << "column " << c;
        EXPECT_EQ(values[middle + width - 1], test.last);
        EXPECT_EQ(values[middle + width - 2], test.secondToLast);
        EXPECT_EQ(values[0], 0) << "the corner at the origin";
        // Every pixel against the reference, which may differ by one where single precision rounds the other way.
        const double scale = test.depth == 8 ? 255 : 65535;
        for (int r = 0; r < 20; ++r) {
            for (int c = 0; c < width; ++c) {
                const double d = std::min({c, width - c, r, 20 - r});
                EXPECT_NEAR(values[r * width + c], reference(d, 4, scale), 1) << r << "," << c;
            }
        }
    }
}

TEST_F(KXCoreMLResizeTest, WeightDependsOnDistanceOverFeatherAndNarrowMasksNeverReachFullWeight)
{
    const std::vector<int> wide = mask(8, 40, 40, 16);
    EXPECT_EQ(wide[20 * 40 + 8], 37) << "8 pixels in with a feather of 16, as 2 pixels in with 4";
    // With a width of 7 the largest distance is 3, in columns 3 and 4. That is short of the
    // feather of 4, so the weight peaks at 152.
    const std::vector<int> narrow = mask(8, 7, 30, 4);
    EXPECT_LT(*std::max_element(narrow.begin(), narrow.end()), 255);
}

TEST_F(KXCoreMLResizeTest, TheProviderFillsWithoutFeatherAndRefusesOtherDepths)
{
    KXImagePtr image;
    ASSERT_OK(
        KXImageCreateWithParams2({0, 0, 5, 3}, 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, image.out()));
    // Without feather every tile weighs fully: 65535 at 16 bits, not the 8-bit 255.
    ASSERT_OK(KXCoreMLResize::fillTileBlendMask(image.get(), 0));
    EXPECT_EQ(pixels(image.get()), std::vector<int>(15, 65535));
    ASSERT_OK(KXCoreMLResize::fillTileBlendMask(image.get(), 2));
    EXPECT_EQ(pixels(image.get())[0], 0);

    KXImagePtr floats;
    ASSERT_OK(KXImageCreateWithParams2({0, 0, 5, 3}, 32, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory,
                                       floats.out()));
    EXPECT_EQ(KXCoreMLResize::fillTileBlendMask(floats.get(), 2), kKXErrSizeMismatch);
}

TEST(ResizeTile, MovingHandsTheImageReferenceOver)
{
    KXImagePtr image;
    ASSERT_OK(
        KXImageCreateWithParams2({0, 0, 4, 4}, 8, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, image.out()));
    std::vector<KXCoreMLResizeTile> tiles;
    tiles.emplace_back(_KXRect {-2, -2, 8, 8}, image.get());
    // The move must null the source's image, or both records would release the same reference.
    KXCoreMLResizeTile moved(std::move(tiles.front()));
    EXPECT_EQ(tiles.front().image, nullptr);
    EXPECT_EQ(moved.image, image.get());
    EXPECT_EQ(moved.rect.width, 8);
    tiles.clear();
    // The record still holds its own reference after the vector let go of the moved-from one.
    EXPECT_EQ(KXImageGetWidth(moved.image), 4);
}
