#include "Platform/Effects/KXEffectsBlendTiles.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>

namespace {

KXImagePtr filled(_KXRect bounds, int depth, int planes, int value)
{
    KXImagePtr image = KXImageMake(bounds, depth, planes);
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int i = 0; i < bounds.width * planes; ++i) {
            if (depth == 8)
                image->row<uint8_t>(y)[i] = uint8_t(value);
            else
                image->row<uint16_t>(y)[i] = uint16_t(value);
        }
    return image;
}

} // namespace

TEST(BlendTiles, WeighsOverlappingTilesByTheMaskAtTheirOwnOffsets)
{
    // Two 8 × 4 tiles overlapping over four columns; the mask's weight is its column + 1, read from each tile's corner.
    const KXImagePtr left = filled({0, 0, 8, 4}, 8, 3, 100);
    const KXImagePtr right = filled({4, 0, 8, 4}, 8, 3, 200);
    KXImagePtr mask = KXImageMake({0, 0, 8, 4}, 8, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            mask->pixel<uint8_t>(x, y)[0] = uint8_t(x == 0 ? 0 : x + 1);
    const KXImagePtr destination = filled({0, 0, 12, 4}, 8, 3, 7);
    __KXImage* tiles[] = {left.get(), right.get()};
    ASSERT_OK(KXEffectsBlendTiles(tiles, 2, mask.get(), {0, 0, 12, 3}, 3, destination.get()));
    for (int x = 0; x < 12; ++x) {
        int expected = x < 4 ? 100 : 200;
        if (x >= 4 && x < 8) {
            const double wl = x + 1;
            const double wr = x - 4 == 0 ? 0 : x - 4 + 1;
            expected = int(std::lround((wl * 100 + wr * 200) / (wl + wr)));
        }
        EXPECT_EQ(destination->pixel<uint8_t>(x, 1)[1], expected) << x;
    }
    // Outside the rectangle nothing changes.
    EXPECT_EQ(destination->pixel<uint8_t>(5, 3)[0], 7);
}

TEST(BlendTiles, CountsTilesAlikeWhereEveryWeightIsZeroAndRefusesMismatches)
{
    const KXImagePtr a = filled({0, 0, 4, 4}, 16, 1, 1000);
    const KXImagePtr b = filled({0, 0, 4, 4}, 16, 1, 2000);
    const KXImagePtr zero = filled({0, 0, 4, 4}, 16, 1, 0);
    const KXImagePtr destination = filled({0, 0, 4, 4}, 16, 1, 0);
    __KXImage* tiles[] = {a.get(), b.get()};
    ASSERT_OK(KXEffectsBlendTiles(tiles, 2, zero.get(), {0, 0, 4, 4}, 1, destination.get()));
    EXPECT_EQ(destination->pixel<uint16_t>(2, 2)[0], 1500);

    const KXImagePtr rgb = filled({0, 0, 4, 4}, 16, 3, 0);
    __KXImage* other[] = {rgb.get()};
    EXPECT_EQ(KXEffectsBlendTiles(other, 1, zero.get(), {0, 0, 4, 4}, 1, destination.get()), kKXErrSizeMismatch);
    const KXImagePtr small = filled({0, 0, 2, 2}, 16, 1, 0);
    EXPECT_EQ(KXEffectsBlendTiles(tiles, 2, small.get(), {0, 0, 4, 4}, 1, destination.get()), kKXErrSizeMismatch);
}
