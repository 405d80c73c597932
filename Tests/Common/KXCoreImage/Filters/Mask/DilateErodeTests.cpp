/*
 * Compares the dilation and erosion filter with OpenCV, and checks how its radius is scaled and
 * limited. A random grey mask goes through the filter on the CPU and the GPU, whole and in tiles,
 * and through OpenCV with the same disc; the two results must agree within one 8-bit level. The
 * later tests use a single bright point or a flat colour, where the result can be counted or
 * worked out by hand.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <opencv2/imgproc.hpp>

#include <random>

namespace {

/// A grey mask of specks and blobs, as 8 bits.
cv::Mat makeMask(int width, int height)
{
    // The seed is fixed, so a failure comes back on the next run with the same mask.
    std::mt19937 random(11);
    cv::Mat mask(height, width, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < 40; ++i) {
        const cv::Point centre(int(random() % width), int(random() % height));
        cv::circle(mask, centre, int(random() % 6), cv::Scalar(double(random() % 256)), cv::FILLED);
    }
    // Single pixels are set after the blobs, so some can land inside them. Lone bright pixels
    // exercise dilation and lone dark ones exercise erosion.
    for (int i = 0; i < 60; ++i)
        mask.at<uint8_t>(int(random() % height), int(random() % width)) = uint8_t(random() % 256);
    return mask;
}

/// The disc of the filter: the offsets with dx² + dy² ≤ r².
cv::Mat disc(int radius)
{
    // The side is 2r + 1, so the centre falls on a cell and a radius of 0 is one cell that copies
    // its input. Radii of 1, 2 and 3 hold 5, 13 and 29 cells, the counts that the point test
    // expects.
    cv::Mat element(2 * radius + 1, 2 * radius + 1, CV_8UC1, cv::Scalar(0));
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx)
            element.at<uint8_t>(dy + radius, dx + radius) = dx * dx + dy * dy <= radius * radius;
    }
    return element;
}

// Pixel (0, 0) of the matrix lands on `origin`, since the image is addressed in its own
// coordinates, which may start below 0.
KXImagePtr imageOfMask(const cv::Mat& mask, _KXPoint origin)
{
    const KXImagePtr image = KXImageMake({origin.x, origin.y, mask.cols, mask.rows}, 8, 1);
    for (int y = 0; y < mask.rows; ++y) {
        for (int x = 0; x < mask.cols; ++x)
            *image->pixel<uint8_t>(origin.x + x, origin.y + y) = mask.at<uint8_t>(y, x);
    }
    return image;
}

KXImagePtr render(int mode, int radius, const KXImagePtr& mask, KXCorePixelJob::RenderMode path, float scale = 1)
{
    KXCoreFilterDilateErode filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(mask).get());
    filter.setMode(mode);
    filter.setRadius(radius);
    filter.setScaleFactor(scale);
    return renderImage(filter.outputImage(), path);
}

// Counts pixels above one half. For a point of 255 on black, that is the area of the shape it has
// grown into.
int countBright(const KXImagePtr& image)
{
    int count = 0;
    const _KXRect b = KXImageGetBounds(image);
    for (int y = b.y; y < b.bottom(); ++y) {
        for (int x = b.x; x < b.right(); ++x)
            count += KXImageGetPixel(image, x, y).x > 0.5f;
    }
    return count;
}

} // namespace

// "Dilate" and "DilateTranslucent" set no mode, and so rely on 0, dilation, being the default.
INSTANTIATE_FILTER_TESTS(Mask, filterCase<KXCoreFilterDilateErode>("Dilate", {{kKXDilateErodeRadius, 3}}),
                         filterCase<KXCoreFilterDilateErode>("ErodeAMask",
                                                             {{kKXDilateErodeRadius, 2}, {kKXDilateErodeMode, 1}},
                                                             {.planes = 1}),
                         filterCase<KXCoreFilterDilateErode>("DilateTranslucent", {{kKXDilateErodeRadius, 5}},
                                                             {.translucent = true}));

using DilateErode = RenderTest;

TEST_F(DilateErode, AgreesWithOpenCVOnEveryPathAndInTiles)
{
    const cv::Mat mask = makeMask(90, 70);
    // An origin away from (0, 0), with a negative x, catches code that takes image coordinates for
    // offsets.
    const KXImagePtr image = imageOfMask(mask, {-13, 29});
    // Pairs of mode and radius. Mode 2 is expected to erode just as 1 does, which is why the
    // reference below asks only whether the mode is 0.
    for (const auto& [mode, radius] : {std::pair {0, 0}, {0, 1}, {0, 4}, {1, 2}, {1, 6}, {2, 3}}) {
        cv::Mat expected;
        // The anchor {-1, -1} is the centre of the disc. Repeating the border gives the same
        // result as leaving out the pixels outside: moving an offset back to the edge shortens it,
        // so the pixel it lands on is already in the disc.
        if (mode == 0)
            cv::dilate(mask, expected, disc(radius), {-1, -1}, 1, cv::BORDER_REPLICATE);
        else
            cv::erode(mask, expected, disc(radius), {-1, -1}, 1, cv::BORDER_REPLICATE);
        const KXImagePtr reference = imageOfMask(expected, {-13, 29});

        for (const auto path : {kOnCPU, kOnGPU}) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << mode << " radius " << radius << " on the " << (path == kOnCPU ? "CPU" : "GPU"));
            KXCoreFilterDilateErode filter;
            filter.setInputImage(KXCoreImage::imageFromKXImage(image).get());
            filter.setMode(mode);
            filter.setRadius(radius);
            const KXImagePtr whole = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(whole);
            EXPECT_TRUE(picturesMatch(whole, reference, 1.0f / 255));
            // Tiles of 23 by 17 don't divide 90 by 70 evenly, so there are partial tiles at the
            // edges, and a disc near a tile's border has to read pixels beyond it.
            EXPECT_TRUE(
                picturesMatch(renderInTiles(filter.outputImage(), path, {23, 17}).get(), reference, 1.0f / 255));
        }
    }
}

TEST_F(DilateErode, GrowsAPointIntoADiscScaledWithTheRender)
{
    const KXImagePtr point = KXImageMake({0, 0, 21, 21}, 8, 1);
    *point->pixel<uint8_t>(10, 10) = 255;
    for (const auto path : {kOnCPU, kOnGPU}) {
        EXPECT_EQ(countBright(render(0, 1, point, path)), 5);
        EXPECT_EQ(countBright(render(0, 2, point, path)), 13);
        EXPECT_EQ(countBright(render(0, 3, point, path)), 29);
        EXPECT_EQ(countBright(render(0, 5, point, path, 0.5f)), 13); // A radius of 2.
        EXPECT_EQ(countBright(render(0, 1, point, path, 0.5f)), 1);  // Of 0: a copy.
    }
}

// A stored radius of any size, from an archive, works on a disc no larger than the filter's limit: the whole small mask
// becomes its brightest value, and the render ends.
TEST_F(DilateErode, AHugeStoredRadiusStopsAtItsLimit)
{
    const KXImagePtr point = KXImageMake({0, 0, 21, 21}, 8, 1);
    *point->pixel<uint8_t>(10, 10) = 255;
    KXCoreFilterDilateErode filter;
    // Unlimited, this radius would mean a disc about two million cells wide, and its square, 2 to
    // the power of 40, doesn't fit a 32-bit int.
    filter.setRadius(1 << 20);
    EXPECT_EQ(filter.radius(), KXCoreFilterDilateErode::kMaxRadius);
    // The corners lie 10 across and 10 down from the point. Reaching them needs a radius whose
    // square is at least 200, so the limit can't be below 15 if all 441 pixels are to turn bright.
    EXPECT_EQ(countBright(render(0, 1 << 20, point, kOnCPU)), 21 * 21);
}

TEST_F(DilateErode, GivesAnOpaqueResultAndDescribesItsMode)
{
    const KXImagePtr translucent = KXImageMake({0, 0, 8, 8}, 16, 4);
    // A flat colour isn't changed by erosion, so what differs afterwards comes from how the filter
    // treats channels: red, 0.6, also appears in the third channel in place of 0.1, and alpha goes
    // from 0.3 to 1.
    ASSERT_OK(KXImageFillColor(translucent, {0.6f, 0.2f, 0.1f, 0.3f}, 0, 3));
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = render(1, 2, translucent, path);
        ASSERT_TRUE(result);
        const _KXVec4F pixel = KXImageGetPixel(result, 4, 4);
        EXPECT_NEAR(pixel.x, 0.6, 2e-3);
        EXPECT_NEAR(pixel.z, 0.6, 2e-3);
        EXPECT_NEAR(pixel.w, 1, 1e-3);
    }
    KXCoreFilterDilateErode filter;
    // A new filter describes itself as dilating, and below, mode 2 reads as "Erode".
    EXPECT_EQ(filter.graphvizInfo(), "mode: Dilate\n");
    filter.setMode(2);
    EXPECT_EQ(filter.graphvizInfo(), "mode: Erode\n");
    EXPECT_NE(filter.description().find("mode:Erode"), std::string::npos);

    // An archive can hold any radius; a render uses a bounded one.
    filter.setRadius(1'000'000'000);
    EXPECT_EQ(filter.radius(), KXCoreFilterDilateErode::kMaxRadius);
    // A negative radius is raised to 0, the plain copy.
    filter.setRadius(-4);
    EXPECT_EQ(filter.radius(), 0);
}
