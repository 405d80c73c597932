/*
 * Tests the checkerboard, ellipse, rectangle, decal and point set filters. A shared table of cases
 * runs them with chosen parameters through the common filter test, with hooks where a filter needs
 * a picture or points that the parameter list does not carry. The tests below it render small
 * pictures and read single pixels whose values can be worked out by hand. Others need no rendering
 * and check descriptions, bounds, copies and how stored point data is read. Each test builds its
 * own filters, so they do not depend on one another's order.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterCheckerboard.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterDecal.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterPointSet.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterShape.h"
#include "Common/KXCoreImage/Vulkan/KXVKVertexData.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

// The point set row hands over the address of this vector, so it lives at namespace scope and
// outlasts the hook that passes it. The first two points are one pixel apart, so at the row's size
// of 3 their marks overlap.
const std::vector<_KXPointF> kPoints {{40, -20}, {41, -20}, {60, 10}, {100, 30}, {130, 49}, {77.5f, 3.5f}};

// Setup hook of the decal row: it adds a one-plane picture covering x 50 to 90 and y -10 to 20, in
// keeping with the single plane that the row asks for.
void smallerDecal(KXCoreFilterDecal& filter)
{
    filter.setAboveImage(makeTestImage({50, -10, 40, 30}, {.planes = 1, .variant = 1}).get());
}

_KXVec4F renderedPixel(const KXSharedPtrCpp<KXCoreImage>& image, KXCorePixelJob::RenderMode path, int x, int y)
{
    const KXImagePtr pixels = renderImage(image, path);
    // A failed render gives -1 in every channel, which no check for a colour between 0 and 1
    // accepts.
    return pixels ? KXImageGetPixel(pixels, x, y) : _KXVec4F {-1, -1, -1, -1};
}

} // namespace

// Shapes have hard edges, so a pixel whose centre lies on one within rounding may go either way; the rows keep their
// edges off the pixels' centres.
INSTANTIATE_FILTER_TESTS(
    Shapes,
    filterCase<KXCoreFilterCheckerboard>("Checkerboard",
                                         {{kKXCheckerboardExtent, _KXRectF {-20, -10, 60, 40}},
                                          {kKXCheckerboardCheckerSize, 7.0f},
                                          {kKXCheckerboardCheckerColor1, _KXVec3F {0.9f, 0.2f, 0.1f}}},
                                         {.inputs = 0}),
    filterCase<KXCoreFilterEllipse>("EllipseBeyondTheImage",
                                    {{kKXEllipseBounds, _KXRectF {100.3f, -12.1f, 50.3f, 31.3f}},
                                     {kKXShapeStrokeWidth, 3.3f},
                                     {kKXShapeStrokeColor, _KXVec4F {0.1f, 0.2f, 0.9f, 0.8f}},
                                     {kKXShapeFillColor, _KXVec4F {0.9f, 0.6f, 0.1f, 0.5f}}},
                                    {.translucent = true, .outliers = 0.002f}),
    filterCase<KXCoreFilterRectangle>("Rectangle",
                                      {{kKXRectangleRect, _KXRectF {50.2f, -5.1f, 40.1f, 30.35f}},
                                       {kKXShapeStrokeWidth, 4.3f},
                                       {kKXShapeStrokeColor, _KXVec4F {0.1f, 0.8f, 0.3f, 0.7f}},
                                       {kKXShapeFillColor, _KXVec4F {0.2f, 0.3f, 0.9f, 0.4f}}},
                                      {.translucent = true, .outliers = 0.002f}),
    filterCase<KXCoreFilterDecal>("DecalOverALargerMask", {}, {.inputs = 2, .planes = 1}, smallerDecal),
    filterCase<KXCoreFilterPointSet>("PointSet",
                                     {{kKXPointSetSize, 3.0f}, {kKXPointSetColor, _KXVec4F {1, 0.5f, 0, 1}}},
                                     {.inputs = 0}, [](KXCoreFilterPointSet& filter) { filter.setPoints(&kPoints); }));

TEST_F(RenderTest, CheckerboardGoesOnBeyondTheOrigin)
{
    KXCoreFilterCheckerboard board;
    board.setExtent({-16, -16, 32, 32});
    const KXSharedPtrCpp<KXCoreImage> image = board.outputImage();
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr pixels = renderImage(image, path);
        ASSERT_TRUE(pixels);
        // The colour follows from whether the sum of a pixel's column and row of squares is even.
        // With squares of 8, for example, pixel (3, 3) lies in square (0, 0) and (-3, -3) in (-1,
        // -1), both even, while (9, 3) lies in (1, 0), which is odd.
        EXPECT_NEAR(KXImageGetPixel(pixels, 3, 3).x, 0.8f, 2e-3f);
        EXPECT_NEAR(KXImageGetPixel(pixels, -3, -3).x, 0.8f, 2e-3f);
        EXPECT_NEAR(KXImageGetPixel(pixels, 9, 3).x, 1, 2e-3f);
        // This pixel tells rounding down from rounding towards zero. Rounded down, -3 falls in
        // column -1 and the sum is odd; rounded towards zero it would share column 0 with 3, and
        // the squares beside the origin would come out double width.
        EXPECT_NEAR(KXImageGetPixel(pixels, -3, 3).x, 1, 2e-3f);
    }
}

TEST_F(RenderTest, RectangleHasNotchedCornersAndShapesCanStepAside)
{
    const KXSharedPtrCpp<KXCoreImage> black = makeTestImage({0, 0, 40, 40});
    KXCoreFilterRectangle rectangle;
    rectangle.setInputImage(black.get());
    rectangle.setDrawRect({10, 10, 20, 20});
    // A stroke of 6 centred on the edge at 10 covers 7 to 13. Pixel (20, 8) is therefore in its
    // outer half, while (8, 8) is outside the rectangle both ways, in the corner square that the
    // stroke leaves out.
    rectangle.setStrokeWidth(6);
    rectangle.setStrokeColor({1, 0, 0, 1});
    // Without the fill, only the stroke can change the picture.
    rectangle.setFillEnabled(false);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXSharedPtrCpp<KXCoreImage> image = rectangle.outputImage();
        EXPECT_NEAR(renderedPixel(image, path, 20, 8).x, 1, 2e-3f); // On the top edge, outside.
        EXPECT_NEAR(renderedPixel(image, path, 8, 8).y, renderedPixel(black, path, 8, 8).y, 2e-3f); // Notch.
    }
    // With neither fill nor stroke the ellipse has nothing to draw, and its output must equal its
    // input on both paths.
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterEllipse ellipse;
        ellipse.setInputImage(black.get());
        ellipse.setDrawRect({5, 5, 20, 20});
        ellipse.setFillEnabled(false);
        ellipse.setStrokeEnabled(false);
        const KXImagePtr expected = renderImage(black, path);
        const KXImagePtr result = renderImage(ellipse.outputImage(), path);
        EXPECT_TRUE(picturesMatch(result, expected, 2e-3f));
    }
}

// Logs and dumped graphs carry these texts: each shape names itself and the picture it draws over.
TEST(Shapes, DescribeThemselvesAndWhatTheyDrawOver)
{
    const KXSharedPtrCpp<KXCoreImage> below = makeTestImage({-4, 2, 30, 20});
    KXCoreFilterEllipse ellipse;
    KXCoreFilterRectangle rectangle;
    KXCoreFilterDecal decal;
    ellipse.setInputImage(below.get());
    rectangle.setInputImage(below.get());
    // The decal takes its picture through another setter than the two shapes, yet its description
    // reports it under the same inputImage label.
    decal.setAboveImage(below.get());
    for (const auto& [filter, title] :
         {std::pair<KXCoreFilter*, const char*> {&ellipse, "Ellipse"}, {&rectangle, "RECTANGLE"}, {&decal, "DECAL"}}) {
        EXPECT_EQ(filter->description(),
                  KXUtilsFormat("%s filter<%p, inputImage:<%p, extent:(l:-4.00 t:2.00 w:30.00 h:20.00)>>", title,
                                static_cast<const void*>(filter), static_cast<const void*>(below.get())));
    }
    // No extent is set on this board, and the text then calls it infinite.
    KXCoreFilterCheckerboard board;
    EXPECT_EQ(board.description(),
              KXUtilsFormat("CHECKERBOARD filter<%p, no inputs, infinite extent", static_cast<const void*>(&board)));
}

TEST(PointSet, MeasuresItsBoundsFromZero)
{
    KXCoreFilterPointSet points;
    const std::vector<_KXPointF> two {{10, 20}, {30, 5}};
    points.setPoints(&two);
    // The smallest x and y are 10 and 5, the largest 30 and 20, which gives a size of 20 by 15.
    EXPECT_EQ(points.bounds(), KXRectFMake(10, 5, 20, 15));
    const std::vector<_KXPointF> none;
    points.setPoints(&none);
    // An empty vector is ignored and the two earlier points stay, so setPoints cannot be used to
    // clear the set.
    EXPECT_EQ(points.pointsVec().size(), 2u);

    const std::vector<_KXPointF> negative {{-10, -20}};
    points.setPoints(&negative);
    // The far corner never falls below zero: a lone point at (-10, -20) gives a box reaching to
    // the origin, 10 by 20, instead of an empty one.
    EXPECT_EQ(points.bounds(), KXRectFMake(-10, -20, 10, 20));

    points.setPoints(&two);
    QMatrix4x4 move;
    move.translate(100, 0);
    points.setTransform(move);
    // The extent covers the points both where they were and where the transform puts them: x 10 to
    // 30 joined with 110 to 130 is 10 to 130, a width of 120.
    EXPECT_EQ(points.outputImage()->extent(), KXRectFMake(10, 5, 120, 15));
    // makeCopy returns the base filter type, hence the cast before the copy's bounds can be read.
    EXPECT_EQ(static_cast<KXCoreFilterPointSet&>(*points.makeCopy()).bounds(), points.bounds());
}

// What the set refuses or cuts short rather than read or write past its end: no vertex data to fill, and a stored set
// (from an archive) whose length is no whole number of points, of which only the whole points are read.
TEST(PointSet, TakesOnlyWhatItCanRead)
{
    const struct {
        const char* what;
        QByteArray stored;
        bool withVertexData;
        int code;
        size_t points;
    } rows[] = {
        {"no vertex data", QByteArray(16, 0), false, kKXErrUnexpected, 2},
        {"a point and a half", QByteArray(12, 0), true, kKXNoError, 1},
        {"less than a point", QByteArray(5, 0), true, kKXNoError, 0},
    };
    for (const auto& row : rows) {
        KXCoreFilterPointSet points;
        // The bytes go in as a stored parameter, not through setPoints, because a vector of points
        // could not have a broken length.
        points.setParamCFDataRef(kKXPointSetPoints, CFData::make(row.stored).get());
        EXPECT_EQ(points.pointsVec().size(), row.points) << row.what;
        KXVKVertexData data;
        EXPECT_EQ(points.vertexData({}, row.withVertexData ? &data : nullptr), row.code) << row.what;
        if (row.withVertexData)
            EXPECT_EQ(data.vertexCount(), int(row.points)) << row.what;
    }
}

TEST_F(RenderTest, PointSetDrawsItsPointsThroughItsTransform)
{
    KXCoreFilterPointSet points;
    // Moved right by 1, the points land on (3.5, 2.5) and (13.5, 6.5), the exact centres of pixels
    // (3, 2) and (13, 6).
    const std::vector<_KXPointF> set {{2.5f, 2.5f}, {12.5f, 6.5f}};
    points.setPoints(&set);
    points.setPointColor({0, 1, 0, 1});
    QMatrix4x4 move;
    move.translate(1, 0);
    points.setTransform(move);
    const KXImagePtr pixels = renderImage(points.outputImage(), kOnGPU, {0, 0, 16, 8});
    ASSERT_TRUE(pixels);
    EXPECT_NEAR(KXImageGetPixel(pixels, 3, 2).y, 1, 2e-3f);
    EXPECT_NEAR(KXImageGetPixel(pixels, 13, 6).y, 1, 2e-3f);
    // The first point would cover this pixel if the transform were ignored. Its zero alpha also
    // shows that a mark of the default size does not spill onto its left neighbour.
    EXPECT_NEAR(KXImageGetPixel(pixels, 2, 2).w, 0, 2e-3f);
}
