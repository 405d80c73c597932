/*
 * Checks the tiler's rectangle and region arithmetic, first on worked cases and then against a
 * model made of pixels. The model paints a region into a matrix of zeros and ones, so regions that
 * are split up differently compare equal when they cover the same pixels. The random rounds cut
 * and snap the region and the matrix side by side.
 */
#include "Common/KXCoreImage/GPU/KXCoreTiler.h"
#include "Tests/Support/TestSupport.h"

#include <opencv2/core.hpp>

namespace {

// Random rectangles end at 47 + 47 = 94 at most, which tiles of 16 snap to 96. A snapped region
// therefore still fits, and the canvas holds whole tiles only.
constexpr int kCanvasSide = 96;

/// Which pixels of a canvas the region covers.
cv::Mat paint(const KXCoreRegion& region)
{
    cv::Mat canvas = cv::Mat::zeros(kCanvasSide, kCanvasSide, CV_8U);
    for (const _KXRectF& rect : region)
        canvas(cv::Rect(int(rect.x), int(rect.y), int(rect.width), int(rect.height))) = 1;
    return canvas;
}

TEST(Tiler, SnapsARectangleToTheTilesThatItTouches)
{
    // The edges snap outward one by one: for x = -5 and a width of 10, the left edge goes to -256
    // and the right one from 5 to 256, which gives 512. Half a pixel past 256 already takes in the
    // next tile.
    const std::pair<_KXRectF, _KXRectF> kCases[] = {
        {{10, 10, 50, 50}, {0, 0, 256, 256}},   {{0, 0, 256, 256}, {0, 0, 256, 256}},
        {{0, 0, 257, 10}, {0, 0, 512, 256}},    {{0, 0, 256.5f, 10}, {0, 0, 512, 256}},
        {{-5, 0, 10, 10}, {-256, 0, 512, 256}}, {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& [rect, snapped] : kCases)
        EXPECT_EQ(KXCoreTiler::snapToTileGrid(rect, 256), snapped);
}

TEST(Tiler, SubtractsIntoBandsAndSides)
{
    const auto subtract = [](_KXRectF rect) {
        KXCoreRegion region;
        EXPECT_OK(KXCoreTiler::subtractRectFromRect({0, 0, 100, 100}, rect, &region));
        return region;
    };
    // The bands above and below take the full width and the sides only the height of the cut, so
    // the pieces don't overlap.
    EXPECT_EQ(subtract({25, 25, 50, 50}),
              (KXCoreRegion {{0, 0, 100, 25}, {0, 25, 25, 50}, {75, 25, 25, 50}, {0, 75, 100, 25}}));
    EXPECT_EQ(subtract({-10, -10, 50, 50}), (KXCoreRegion {{40, 0, 60, 40}, {0, 40, 100, 60}}));
    EXPECT_EQ(subtract({100, 0, 10, 100}), (KXCoreRegion {{0, 0, 100, 100}}));
    EXPECT_TRUE(subtract({-1, -1, 102, 102}).empty());
    EXPECT_EQ(KXCoreTiler::subtractRectFromRegion(nullptr, {}), kKXErrUnexpected);
}

TEST(Tiler, RegionsCoverExactlyWhatPaintingThemDoes)
{
    constexpr int kTileSide = 16;
    // The fixed seed makes a failing round come up again.
    cv::RNG random(1);
    const auto randomRect = [&] {
        return KXRectToKXRectF(
            {random.uniform(0, 48), random.uniform(0, 48), random.uniform(1, 48), random.uniform(1, 48)});
    };

    for (int round = 0; round < 300; ++round) {
        KXCoreRegion region {randomRect(), randomRect(), randomRect()};
        cv::Mat expected = paint(region);
        for (int cut = 0; cut < 3; ++cut) {
            const _KXRectF rect = randomRect();
            ASSERT_OK(KXCoreTiler::subtractRectFromRegion(&region, rect));
            expected.setTo(0, paint({rect}));
        }
        ASSERT_EQ(cv::norm(paint(region), expected), 0) << round;

        ASSERT_OK(KXCoreTiler::snapToTileGrid(&region, kTileSide));
        for (int y = 0; y < kCanvasSide; y += kTileSide) {
            for (int x = 0; x < kCanvasSide; x += kTileSide) {
                // This is a view into `expected`, so the assignment below fills the model's own
                // pixels.
                cv::Mat tile = expected(cv::Rect(x, y, kTileSide, kTileSide));
                tile = cv::countNonZero(tile) > 0 ? 1 : 0;
            }
        }
        ASSERT_EQ(cv::norm(paint(region), expected), 0) << round;
    }
}

TEST(Tiler, SimplifiesToTheDeepestOverlap)
{
    // The first three share x from 10 to 30 and y from 20 to 30. The fourth meets none of them and
    // drops out.
    KXCoreRegion region {{0, 0, 30, 30}, {10, 5, 30, 30}, {5, 20, 30, 30}, {60, 60, 5, 5}};
    ASSERT_OK(KXCoreTiler::simplifyRegion(&region));
    EXPECT_EQ(region, (KXCoreRegion {{10, 20, 20, 10}}));
}

} // namespace
