/*
 * Checks where the mesh filter rules its lines and how the split screen joins two images, by
 * reading single pixels of rendered pictures. The mesh takes no input, so its extent is set by
 * hand, and its alpha tells how close a pixel's centre is to a line. The split screen gets a
 * varied left image and a flat right one, so a pixel shows which side it came from.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreDirectFilters.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterMesh.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterSplitScreen.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

INSTANTIATE_FILTER_TESTS(
    Overlay,
    filterCase<KXCoreFilterMesh>("Mesh", {}, {.inputs = 0},
                                 [](KXCoreFilterMesh& mesh) {
                                     mesh.setExtent({37, -21, 96, 72});
                                     mesh.setSpacing(16);
                                     mesh.setThickness(1.5f);
                                 }),
    // The radius is handed to the kernel for the separator, which the hard split doesn't draw.
    filterCase<KXCoreFilterSplitScreen>("SplitScreen",
                                        {{kKXSplitScreenPos, 0.4f}, {kKXSplitScreenROI, _KXRectF {37, -21, 96, 72}}},
                                        {.inputs = 2, .inertParams = {kKXSplitScreenSeparatorRadius}}));

using MeshOverlay = RenderTest;

TEST_F(MeshOverlay, DrawsSoftLinesAtTheSpacingOfItsScaleFromTheOrigin)
{
    KXCoreFilterMesh mesh;
    mesh.setExtent({30, 0, 240, 120});
    mesh.setColor({1, 0.5f, 0.25f, 0.8f});
    mesh.setScaleFactor(0.5f);
    for (const auto path : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(path == kOnCPU ? "CPU" : "GPU");
        const KXImagePtr drawn = renderImage(mesh.outputImage(), path);
        ASSERT_TRUE(drawn);
        // Pixel centres lie half a pixel off the lines at 50, 100, ...: half the alpha there, none a pixel further.
        const auto alpha = [&](int x, int y) { return KXImageGetPixel(drawn, x, y).w; };
        EXPECT_NEAR(alpha(49, 20), 0.4f, 0.01f);
        EXPECT_NEAR(alpha(50, 20), 0.4f, 0.01f);
        EXPECT_NEAR(alpha(51, 20), 0, 0.01f);
        EXPECT_NEAR(alpha(99, 70), 0.4f, 0.01f);
        EXPECT_NEAR(alpha(75, 75), 0, 0.01f);
        // The extent starts at 30, but the first line is at 50, not 80.
        EXPECT_NEAR(alpha(35, 20), 0, 0.01f);
        // Red stays 1 where alpha is 0.4, so the colour isn't premultiplied; otherwise it would
        // read 0.4 here.
        EXPECT_NEAR(KXImageGetPixel(drawn, 50, 20).x, 1, 0.01f);
        // Where lines cross, the nearer one counts, not their sum.
        EXPECT_NEAR(alpha(50, 50), 0.4f, 0.01f);

        // The changed thickness goes into a copy, so that `mesh` is still as it was for the second
        // path. The copy must bring the colour and scale along for the values below to hold.
        KXCoreFilterMesh thickerMesh;
        thickerMesh.copy(&mesh);
        thickerMesh.setThickness(2);
        const KXImagePtr thicker = renderImage(thickerMesh.outputImage(), path);
        ASSERT_TRUE(thicker);
        // Coverage falls off as 1 - distance / thickness. The centre at 50.5 is 0.5 from the line,
        // so a thickness of 2 gives 1 - 0.25 = 0.75. The scale of 0.5 leaves the thickness alone,
        // or this would be 0.5 again.
        EXPECT_NEAR(KXImageGetPixel(thicker, 50, 20).w, 0.8f * 0.75f, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(thicker, 52, 20).w, 0, 0.01f);
    }
}

// A spacing or thickness of 0 would divide by zero, and a negative thickness would cover every pixel: no lines. A
// negative spacing rules the lines of its size.
TEST_F(MeshOverlay, DrawsNothingWithoutSpacingOrThickness)
{
    KXCoreFilterMesh mesh;
    mesh.setExtent({0, 0, 64, 64});
    for (const auto path : {kOnCPU, kOnGPU}) {
        mesh.setSpacing(5);
        const KXImagePtr positive = renderImage(mesh.outputImage(), path);
        mesh.setSpacing(-5);
        const KXImagePtr negative = renderImage(mesh.outputImage(), path);
        ASSERT_TRUE(positive && negative);
        // The centre (5.5, 12.5) is 0.5 from the line at x 5 but 2.5 from those at y 10 and 15, so
        // only the upright line counts.
        EXPECT_NEAR(KXImageGetPixel(negative, 5, 12).w, 0.5f, 0.01f) << (path == kOnCPU ? " CPU" : " GPU");
        EXPECT_LT(maxDifference(negative, positive), 0.01f) << (path == kOnCPU ? " CPU" : " GPU");
    }
    for (const auto& [spacing, thickness] : {std::pair {0.0f, 1.0f}, {100.0f, 0.0f}, {100.0f, -1.0f}}) {
        mesh.setSpacing(spacing);
        mesh.setThickness(thickness);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr drawn = renderImage(mesh.outputImage(), path);
            ASSERT_TRUE(drawn);
            // The first two points touch lines through the origin. (10, 10) is far from any line
            // at a spacing of 100, so it would show a negative thickness covering everything.
            for (const auto& [x, y] : {std::pair {0, 0}, {32, 0}, {10, 10}}) {
                const _KXVec4F p = KXImageGetPixel(drawn, x, y);
                EXPECT_EQ(p.w, 0) << spacing << ',' << thickness << (path == kOnCPU ? " CPU" : " GPU");
                // A division by zero could leave a NaN or an infinity in the colour that a check
                // of alpha alone would miss.
                EXPECT_TRUE(std::isfinite(p.x));
            }
        }
    }
    EXPECT_NE(mesh.description().find("Mesh filter<"), std::string::npos);
    KXSharedPtrCpp<KXCoreFilter> made;
    EXPECT_OK(KXCoreDirectFilters::sharedInstance()->createFilter(CFSTR("KXCoreFilterMesh"), made));
}

using SplitScreen = RenderTest;

TEST_F(SplitScreen, ShowsTheLeftImageBeforeTheSeparatorAndTheRightFromIt)
{
    const _KXRect bounds {10, -6, 80, 40};
    const KXImagePtr before = makeTestPicture(bounds);
    const KXImagePtr after = KXImageMake(bounds, 16, 4);
    ASSERT_OK(KXImageFillColor(after, {0.25f, 0.25f, 0.25f, 1}, 0, 3));
    KXCoreFilterSplitScreen split;
    split.setLeftInputImage(KXCoreImage::imageFromKXImage(before).get());
    split.setRightInputImage(KXCoreImage::imageFromKXImage(after).get());
    split.setScreenROI({10, -6, 80, 40});
    // The position is a share of the region's width: 10 + 0.5 x 80 = 50.
    split.setSeparatorPosRI(0.5f);
    split.setDevicePixelRatio(2);
    // Rendering a copy also checks that it carries both images, the region and the position.
    const KXImagePtr joined = renderImage(split.makeCopy()->outputImage(), kOnGPU);
    ASSERT_TRUE(joined);
    // The separator lies at 50: the column from 49.5 to 50.5 has its centre right of it.
    for (const int y : {-6, 10, 33}) {
        // Columns 10 and 89 and rows -6 and 33 are the outermost of the picture, so the sides must
        // hold right up to its edges.
        for (const int x : {10, 30, 48}) {
            const _KXVec4F expected = KXImageGetPixel(before, x, y);
            EXPECT_NEAR(KXImageGetPixel(joined, x, y).x, expected.x, 2e-3) << x << ',' << y;
        }
        for (const int x : {50, 70, 89})
            EXPECT_NEAR(KXImageGetPixel(joined, x, y).y, 0.25f, 2e-3) << x << ',' << y;
    }
    EXPECT_NE(split.description().find("SPLITSCREEN filter:"), std::string::npos);
    EXPECT_NE(split.graphvizInfo().find("separatorPosRI: 0.5"), std::string::npos);
}
