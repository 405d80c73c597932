/*
 * Checks KXEffectsBlendTiles, which merges overlapping tiles into a destination as a mean weighted
 * by one mask that is laid over every tile from its own corner. The first test works out a small
 * overlap by hand, the second covers zero weights and refused sizes, and the third compares random
 * tiles with a slow mean computed sample by sample. Destinations start with a known value, so
 * writes outside the requested rectangle can be seen.
 */
#include "Platform/Effects/KXEffectsBlendTiles.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Rows are addressed in the image's own coordinates, so y starts at bounds.y, while the samples in
// a row count from 0 at the left edge. A depth other than 8 is written as 16 bits.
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
    // Column 0 weighs 0 and not 1, so the weights run 0, 2, 3 and so on up to 8.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            mask->pixel<uint8_t>(x, y)[0] = uint8_t(x == 0 ? 0 : x + 1);
    const KXImagePtr destination = filled({0, 0, 12, 4}, 8, 3, 7);
    __KXImage* tiles[] = {left.get(), right.get()};
    // The rectangle is three rows high, one less than the destination, so that row 3 has to stay
    // as it was.
    ASSERT_OK(KXEffectsBlendTiles(tiles, 2, mask.get(), {0, 0, 12, 3}, 3, destination.get()));
    // Columns 0 to 3 lie in the left tile alone and columns 8 to 11 in the right one alone, so
    // their values come through unchanged, even at column 0 where the weight is 0. At column 5 the
    // weights are 6 and 2: (6 * 100 + 2 * 200) / 8 = 125. At column 4 the right tile weighs 0,
    // which leaves 100.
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
    // With no weight to divide by, the tiles count equally: (1000 + 2000) / 2.
    EXPECT_EQ(destination->pixel<uint16_t>(2, 2)[0], 1500);

    const KXImagePtr rgb = filled({0, 0, 4, 4}, 16, 3, 0);
    __KXImage* other[] = {rgb.get()};
    // Tiles with three planes don't fit a destination with one.
    EXPECT_EQ(KXEffectsBlendTiles(other, 1, zero.get(), {0, 0, 4, 4}, 1, destination.get()), kKXErrSizeMismatch);
    const KXImagePtr small = filled({0, 0, 2, 2}, 16, 1, 0);
    // The mask must cover a whole tile; 2 × 2 is too small for tiles of 4 × 4.
    EXPECT_EQ(KXEffectsBlendTiles(tiles, 2, small.get(), {0, 0, 4, 4}, 1, destination.get()), kKXErrSizeMismatch);
}

TEST(BlendTiles, EveryDepthAndCountOfPlanesAgreesWithAPixelByPixelMean)
{
    // Nine tiles of 12 × 10 on a step of 8 × 6, so that two or four meet over the overlaps, under a mask of random
    // weights with a band of zeros; 8-bit samples under an 8-bit mask are exact, other depths within a level.
    std::mt19937 random(23);
    for (const int depth : {8, 16}) {
        for (const int maskDepth : {8, 16}) {
            for (const int planes : {1, 2, 3, 4}) {
                const std::string where = std::to_string(depth) + " bits under " + std::to_string(maskDepth) + ", "
                                        + std::to_string(planes) + " planes";
                std::vector<KXImagePtr> tiles;
                std::vector<__KXImage*> pointers;
                for (int row = 0; row < 3; ++row)
                    for (int column = 0; column < 3; ++column) {
                        // The tiles start at -2, so they reach past the destination on all sides:
                        // columns -2 to 9, 6 to 17 and 14 to 25, and rows -2 to 7, 4 to 13 and 10
                        // to 19.
                        tiles.push_back(KXImageMake({column * 8 - 2, row * 6 - 2, 12, 10}, depth, planes));
                        // Filled byte by byte, so at 16 bits two random bytes make one sample and
                        // the whole range is used.
                        for (size_t i = 0; i < tiles.back()->byteCount(); ++i)
                            tiles.back()->data()[i] = uint8_t(random());
                        pointers.push_back(tiles.back().get());
                    }
                KXImagePtr mask = KXImageMake({0, 0, 12, 10}, maskDepth, 1);
                for (size_t i = 0; i < mask->byteCount(); ++i)
                    mask->data()[i] = uint8_t(random());
                // Row 4 of the mask falls on canvas rows 2, 8 and 14, where only tiles side by
                // side meet. Both weights are then zero in columns 6 to 9 and 14 to 17, which
                // brings up the plain mean.
                for (int x = 0; x < 12; ++x) {
                    if (maskDepth == 8)
                        mask->pixel<uint8_t>(x, 4)[0] = 0;
                    else
                        mask->pixel<uint16_t>(x, 4)[0] = 0;
                }
                const KXImagePtr destination = filled({0, 0, 22, 16}, depth, planes, 9);
                // The rectangle begins at x -1, left of the destination, and ends before column 20
                // and row 15. Two columns and one row of the destination must therefore keep their
                // 9.
                ASSERT_OK(KXEffectsBlendTiles(pointers.data(), int64_t(pointers.size()), mask.get(), {-1, 0, 21, 15}, 3,
                                              destination.get()));

                const auto sample = [&](const __KXImage* image, int x, int y, int plane) {
                    return depth == 8 ? double(image->pixel<uint8_t>(x, y)[plane])
                                      : double(image->pixel<uint16_t>(x, y)[plane]);
                };
                // Differences are counted and reported once for each combination, not once for
                // each sample.
                int64_t wrong = 0;
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 22; ++x)
                        for (int p = 0; p < planes; ++p) {
                            double sum = 0;
                            double weights = 0;
                            double plain = 0;
                            int count = 0;
                            for (const KXImagePtr& tile : tiles) {
                                if (!KXPointInRect({x, y}, tile->bounds()))
                                    continue;
                                // The mask is read at the offset from the tile's corner: canvas
                                // point (7, 5) in the tile at (6, 4) reads the mask at (1, 1).
                                const _KXPoint at {x - tile->bounds().x, y - tile->bounds().y};
                                const double w = maskDepth == 8 ? mask->pixel<uint8_t>(at.x, at.y)[0]
                                                                : mask->pixel<uint16_t>(at.x, at.y)[0];
                                sum += w * sample(tile.get(), x, y, p);
                                weights += w;
                                plain += sample(tile.get(), x, y, p);
                                ++count;
                            }
                            double expected = 9;
                            // The order of the cases matters. A sample under a single tile is
                            // copied whatever its weight, so that comes before the test for zero
                            // weights. For 8 bits under 8 bits the expected value repeats the
                            // float arithmetic, a product with the reciprocal plus a half and then
                            // cut off, because an exact match depends on the same rounding. The
                            // rest use the unrounded mean.
                            if (y < 15 && x < 20 && count == 1)
                                expected = plain;
                            else if (y < 15 && x < 20 && weights == 0)
                                expected = double(std::lround(plain / count));
                            else if (y < 15 && x < 20 && depth == 8 && maskDepth == 8)
                                expected = double(int(float(sum) * (1.0f / float(weights)) + 0.5f));
                            else if (y < 15 && x < 20)
                                expected = sum / weights;
                            const double got = sample(destination.get(), x, y, p);
                            // Exact for 8 bits under 8 bits and wherever fewer than two tiles lie;
                            // elsewhere the result may be off by one level, as the expected mean
                            // isn't rounded.
                            wrong += (depth == 8 && maskDepth == 8) || count < 2 ? got != expected
                                                                                 : std::abs(got - expected) > 1;
                        }
                EXPECT_EQ(wrong, 0) << where;
            }
        }
    }
}
