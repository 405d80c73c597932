/*
 * Runs the effect drivers over small pictures and holds each result against an independent answer:
 * direct reads of the inputs, OpenCV's own filters, or another driver that maps whole pixels. Each
 * test builds its pictures, passes a lambda or a rectangle to the driver, and then reads pixels or
 * whole buffers back. Cancelling has no picture to compare with, so that test looks at the
 * returned status and the number of rows run.
 */
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Tests/Support/TestPictures.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

namespace {

// Covers x from -13 to 286 and y from 40 to 239; with an origin away from zero, confusing picture
// coordinates with buffer offsets shows up as wrong pixels.
constexpr _KXRect kBounds {-13, 40, 300, 200};

cv::Mat matOf(const KXImagePtr& image)
{
    // Wraps the pixels without copying, so the image must outlive the Mat and hold four float
    // planes with no padding between rows.
    return cv::Mat(image->height(), image->width(), CV_32FC4, image->data());
}

} // namespace

TEST(EffectsDriver, CombinesInputsOfAnyFormatInsideTheRectangleOnly)
{
    const KXImagePtr color = makeTestPicture(kBounds, {.depth = 8, .planes = 3});
    const KXImagePtr mask = makeTestPicture({0, 50, 100, 100}, {.depth = 32, .planes = 1});
    const KXImagePtr result = KXImageMake(kBounds, 16, 4);
    KXImageFill(result, 255);

    // Starts left of the result and covers x up to 149 and y up to 194, while the mask ends at x =
    // 99.
    const _KXRect rect {-50, 45, 200, 150};
    ASSERT_OK(KXEffectsMapPixels(
        result, rect, nullptr, [](KXPixel a, KXPixel b) { return a * b; }, color, mask));
    EXPECT_NEAR(KXImageGetPixel(result, 70, 90).y, KXImageGetPixel(color, 70, 90).y * KXImageGetPixel(mask, 70, 90).x,
                1e-4);
    // One column past the mask, yet inside the rectangle: the missing input reads as zero, alpha
    // included.
    EXPECT_EQ(KXImageGetPixel(result, 100, 90), KXVec4FMake(0, 0, 0, 0));
    // Column 150 and row 195 are the first ones outside the rectangle, so they keep the fill.
    EXPECT_EQ(KXImageGetPixel(result, 150, 90), KXVec4FMake(1, 1, 1, 1));
    EXPECT_EQ(KXImageGetPixel(result, 70, 195), KXVec4FMake(1, 1, 1, 1));
}

TEST(EffectsDriver, NeighbourhoodsMatchOpenCVAtBothKindsOfEdge)
{
    const KXImagePtr source = makeTestPicture(kBounds, {.depth = 32});
    const auto box = [](const KXEffectsTile& tile, int x, int y) {
        KXPixel sum(0);
        // Walks the 5 by 3 box in one loop: i = 0 reads (-2, -1), i = 7 the centre and i = 14 (2,
        // 1), which is the reach {2, 1} given to the driver below.
        for (int i = 0; i < 15; ++i)
            sum += tile.at(x + i % 5 - 2, y + i / 5 - 1);
        return sum / 15.0f;
    };
    // A plain input reads zero outside its picture, as BORDER_CONSTANT does; a clamped one repeats
    // the edge, as BORDER_REPLICATE does.
    for (const auto border : {cv::BORDER_CONSTANT, cv::BORDER_REPLICATE}) {
        const KXEffectsInput input
            = border == cv::BORDER_CONSTANT ? source.get() : KXEffectsInput::clampedToEdge(source);
        const KXImagePtr result = KXImageMake(kBounds, 32, 4);
        ASSERT_OK(KXEffectsMapNeighbourhoods(result, kBounds, nullptr, box, input, {2, 1}));
        cv::Mat expected;
        cv::blur(matOf(source), expected, {5, 3}, {-1, -1}, border);
        EXPECT_LT(cv::norm(matOf(result), expected, cv::NORM_INF), 1e-5);
    }
}

TEST(EffectsDriver, ResamplesLikeOpenCV)
{
    const KXImagePtr source = makeTestPicture(kBounds, {.depth = 32});
    const KXImagePtr result = KXImageMake({7, 7, 410, 130}, 32, 4);
    const _KXRect bounds = result->bounds();
    ASSERT_OK(KXEffectsResample(source, KXRectToKXRectF(kBounds), result, &bounds));
    const KXImagePtr expected = KXImageMake(result->bounds(), 32, 4);
    // The wrapped destination already has the requested size and type, so OpenCV writes straight
    // into the pixels of `expected`.
    cv::resize(matOf(source), matOf(expected), {410, 130}, 0, 0, cv::INTER_LINEAR);
    EXPECT_TRUE(picturesMatch(result, expected, 1e-3f, 0, 1));
    // Neither coordinate can be converted to an int with a defined result, so sampling has to
    // settle on zero before any such conversion.
    EXPECT_EQ(KXEffectsInput(source).sample({NAN, 1e30f}), KXPixel(0));
}

TEST(EffectsDriver, StopsWhenCancelled)
{
    const auto progress = KXProgressCreate();
    const KXImagePtr result = KXImageMake({0, 0, 2000, 2000}, 8, 1);
    std::atomic<int> rows = 0;
    // Rows may run on several threads, hence the atomic count; rows already under way may still
    // finish after the cancel, so the test asks only for fewer than all 2000.
    const auto cancel = [&](std::span<KXPixel>, int, int) {
        KXProgressSetCancel(progress);
        ++rows;
    };
    EXPECT_EQ(KXEffectsRunRows(result, result->bounds(), progress, cancel), kKXErrCancelled);
    EXPECT_LT(rows, result->height());
}

TEST(EffectsDriver, ChannelsMappedByTableAreThoseOfThePixelPath)
{
    // Integer pictures large enough for a table, and a rectangle reaching beyond the source, which takes the pixel
    // path: every sample must be what KXEffectsMapColors makes, alpha too, also where the source is the destination.
    const auto curve = [](float v) { return v > 0 ? std::pow(v, 0.45f) * 1.01f - 0.005f : -v; };
    const auto colors = [&](glm::vec3 rgb) { return glm::vec3(curve(rgb.r), curve(rgb.g), curve(rgb.b)); };
    constexpr _KXRect kPicture {-7, 3, 700, 140};
    for (const int depth : {8, 16}) {
        for (const int planes : {1, 3, 4}) {
            // The first rectangle lies inside the picture; the second passes it on all four sides.
            for (const _KXRect rect : {_KXRect {-5, 4, 690, 130}, _KXRect {-20, 0, 760, 150}}) {
                const KXImagePtr source = makeTestPicture(kPicture, {.depth = depth, .planes = planes});
                const KXImagePtr byTable = KXImageMake(kPicture, depth, planes);
                const KXImagePtr byPixel = KXImageMake(kPicture, depth, planes);
                KXImagePtr inPlace;
                ASSERT_OK(KXImageCreateCopy(source, inPlace.out()));
                ASSERT_OK(KXEffectsMapChannels(source, byTable, &rect, curve));
                ASSERT_OK(KXEffectsMapChannels(inPlace, inPlace, &rect, curve));
                ASSERT_OK(KXEffectsMapColors(source, byPixel, &rect, colors));
                // Compares whole buffers, so a write outside the rectangle is caught too.
                const size_t bytes = size_t(byPixel->rowBytes()) * size_t(byPixel->height());
                EXPECT_EQ(std::memcmp(byTable->data(), byPixel->data(), bytes), 0) << depth << " " << planes;
                // The in-place result needs its own expectation: outside the rectangle it still
                // holds the source, which `byPixel` never received.
                KXImagePtr inPlaceExpected;
                ASSERT_OK(KXImageCreateCopy(source, inPlaceExpected.out()));
                ASSERT_OK(KXEffectsMapColors(inPlaceExpected, inPlaceExpected, &rect, colors));
                EXPECT_EQ(std::memcmp(inPlace->data(), inPlaceExpected->data(), bytes), 0) << depth << " " << planes;
            }
        }
    }
}
