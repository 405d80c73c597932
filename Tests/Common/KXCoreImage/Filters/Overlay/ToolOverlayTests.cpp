#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterCropOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterFaceEnhancementOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterFocusPeaking.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGridOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterHistogramOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterKeystoneOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterLevelOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterNavigatorOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterTextToolOverlay.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterTransformOverlay.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <functional>
#include <tuple>

namespace {

constexpr _KXRectF kBox {50, -5, 60, 40};

/// A canvas of one grey.
KXSharedPtrCpp<KXCoreImage> greyCanvas(_KXRect bounds = {0, 0, 200, 120}, float alpha = 1)
{
    const KXImagePtr grey = KXImageMake(bounds, 16, 4);
    EXPECT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, alpha}, 0, 3));
    return KXCoreImage::imageFromKXImage(grey.get());
}

bool changed(const __KXImage* drawn, int x, int y)
{
    const _KXVec4F p = KXImageGetPixel(drawn, x, y);
    return std::abs(p.x - 0.5f) > 0.02f || std::abs(p.y - 0.5f) > 0.02f;
}

} // namespace

// The tools' frames and guides are drawn on both paths, so that a CPU render of the canvas shows them too.
INSTANTIATE_FILTER_TESTS(
    ToolOverlays, filterCase<KXCoreFilterNavigatorOverlay>("Navigator", {{kKXNavigatorOverlayRect, kBox}}),
    // A tile's texture reaches past it by the window's radius, so that its edge pixels are judged as in the whole.
    filterCase<KXCoreFilterFocusPeaking>("FocusPeaking"),
    filterCase<KXCoreFilterNavigatorOverlay>("NavigatorBeyondThePicture",
                                             {{kKXNavigatorOverlayRect, _KXRectF {20, -30, 90, 50}},
                                              {kKXNavigatorDevicePixelRatio, 2.0f}}),
    filterCase<KXCoreFilterGridOverlay>("Grid", {{kKXGridOverlayRect, kBox}, {kKXGridOverlaySpacing, 0.25f}}, {}),
    filterCase<KXCoreFilterTileGridOverlay>("TileGrid", {{kKXTileGridOverlayImageRect, kBox},
                                                         {kKXTileGridOverlayTileWidth, 25.0f},
                                                         {kKXTileGridOverlayTileHeight, 20.0f},
                                                         {kKXTileGridOverlayTileOverlap, 4.0f},
                                                         {kKXTileGridOverlayNumRows, 3.0f},
                                                         {kKXTileGridOverlayNumColumns, 3.0f}}),
    filterCase<KXCoreFilterFaceEnhancementOverlay>(
        "FaceEnhancement", {}, {},
        [](KXCoreFilterFaceEnhancementOverlay& faces) {
            faces.setFaceEnhancements({{{50, -5, 30, 30}, true}, {{90, 10, 20, 25}, false}});
        }),
    filterCase<KXCoreFilterCropOverlay>("CropThirdsAndStraighten",
                                        {{kKXCropOverlayCropRect, kBox}, {kKXCropOverlayShowStraightenTool, true}}, {},
                                        [](KXCoreFilterCropOverlay& crop) {
                                            crop.setStraightenStartPt({45, 30});
                                            crop.setStraightenEndPt({120, 0});
                                        }),
    filterCase<KXCoreFilterCropOverlay>(
        "CropMirroredSpiral",
        {{kKXCropOverlayCropRect, kBox}, {kKXCropOverlayType, 5}, {kKXCropOverlayFlipHorizontal, true}},
        {.inertParams = {kKXCropOverlayRotation, kKXCropOverlayShowStraightenTool, kKXCropOverlayShowDetailGrid,
                         kKXCropOverlayFlipVertical}}),
    filterCase<KXCoreFilterCropOverlay>("CropTriangles", {{kKXCropOverlayCropRect, kBox}, {kKXCropOverlayType, 3}},
                                        {.inertParams = {kKXCropOverlayRotation, kKXCropOverlayShowStraightenTool}}),
    filterCase<KXCoreFilterTransformOverlay>("Transform", {{kKXTransformOverlayCropRect, kBox},
                                                           {kKXTransformOverlayCanvasRect, _KXRectF {37, -21, 96, 72}},
                                                           {kKXTransformOverlayCropAngle, 10.0f},
                                                           {kKXTransformOverlayAngle, 20.0f}}),
    filterCase<KXCoreFilterTextToolOverlay>("TextTool",
                                            {{kKXTransformOverlayCropRect, kBox}, {kKXTransformOverlayAngle, 15.0f}}),
    filterCase<KXCoreFilterKeystoneOverlay>("Keystone", {{kKXKeystoneOverlayShowTool, true}}, {},
                                            [](KXCoreFilterKeystoneOverlay& keystone) {
                                                keystone.setTopLeft({50, -10});
                                                keystone.setTopRight({115, -5});
                                                keystone.setBottomLeft({45, 40});
                                                keystone.setBottomRight({120, 45});
                                            }),
    filterCase<KXCoreFilterLevelOverlay>("Level", {{kKXLevelOverlayShowStraightenTool, true}}, {},
                                         [](KXCoreFilterLevelOverlay& level) {
                                             level.setStraightenStartPt({45, 30});
                                             level.setStraightenEndPt({120, 0});
                                         }));

using ToolOverlay = RenderTest;

TEST_F(ToolOverlay, TheGridRulesItsRectangleAtAShareOfEachSideAndNothingWithoutASpacing)
{
    KXCoreFilterGridOverlay grid;
    grid.setInputImage(greyCanvas().get());
    grid.setGridRect({10, 10, 100, 50});
    grid.setGridSpacing(0.25f);
    grid.setGridColor({1, 0, 0, 1});
    const KXImagePtr ruled = renderImage(grid.outputImage(), kOnGPU);
    ASSERT_TRUE(ruled);
    // Vertical lines every 25 pixels from 10, horizontal ones every 12.5 from 10.
    EXPECT_NEAR(KXImageGetPixel(ruled, 35, 30).x, 1, 0.01f);
    EXPECT_NEAR(KXImageGetPixel(ruled, 35, 30).y, 0, 0.01f);
    EXPECT_NEAR(KXImageGetPixel(ruled, 60, 30).x, 1, 0.01f);
    EXPECT_NEAR(KXImageGetPixel(ruled, 47, 22).x, 1, 0.01f);
    // Beside a line its shadow, black at a half.
    EXPECT_NEAR(KXImageGetPixel(ruled, 36, 30).x, 0.25f, 0.01f);
    EXPECT_FALSE(changed(ruled, 47, 30));
    EXPECT_FALSE(changed(ruled, 150, 30));

    for (const float spacing : {0.0f, -1.0f}) {
        grid.setGridSpacing(spacing);
        const KXImagePtr plain = renderImage(grid.outputImage(), kOnGPU);
        ASSERT_TRUE(plain);
        for (const auto& [x, y] : {std::pair {10, 10}, {35, 30}, {60, 22}}) {
            EXPECT_FALSE(changed(plain, x, y)) << spacing;
            EXPECT_TRUE(std::isfinite(KXImageGetPixel(plain, x, y).x));
        }
    }
}

TEST_F(ToolOverlay, TileFramesOverlapTheirNeighboursAndAreCutAtTheRectangle)
{
    KXCoreFilterTileGridOverlay tiles;
    tiles.setInputImage(greyCanvas({0, 0, 320, 220}).get());
    tiles.setImageRect({0, 0, 300, 200});
    tiles.setTileWidthPixels(100);
    tiles.setTileHeightPixels(80);
    tiles.setTileOverlapPixels(10);
    tiles.setNumRows(2);
    tiles.setNumColumns(3);
    tiles.setLineWidth(1);
    tiles.setShadowLineWidth(1);
    const KXImagePtr framed = renderImage(tiles.outputImage(), kOnGPU);
    ASSERT_TRUE(framed);
    keepTestPicture(framed, "tile-grid-overlay");
    // Tile edges at x 0, 90, 100, 180, 190, 280 and y 0, 70, 80, 150.
    for (const int x : {90, 180, 280})
        EXPECT_TRUE(changed(framed, x, 40)) << x;
    EXPECT_TRUE(changed(framed, 40, 70));
    EXPECT_TRUE(changed(framed, 40, 150));
    EXPECT_FALSE(changed(framed, 40, 110));
    EXPECT_FALSE(changed(framed, 300, 40));
    // Counts beyond what a kernel loops over are kept within it.
    tiles.setNumRows(1e9f);
    EXPECT_TRUE(renderImage(tiles.outputImage(), kOnGPU));
}

// A single black pixel on white is marked (its mean difference is 24/25); its neighbours (1/25) and a flat image are
// not, and nothing within two pixels of the edge ever is. A mean that meets the threshold is marked. The CPU marks
// what the kernel marks.
TEST_F(ToolOverlay, FocusPeakingMarksSharpPixelsOnly)
{
    const KXImagePtr white = KXImageMake({0, 0, 20, 20}, 32, 4);
    ASSERT_OK(KXImageFillColor(white, {1, 1, 1, 1}, 0, 3));
    KXImageSetPixel(white, 10, 10, {0, 0, 0, 1});
    KXImageSetPixel(white, 1, 1, {0, 0, 0, 1});
    // Around (15, 15), two rows of five at 0.75: a mean difference of 10 / 4 / 25, the threshold itself.
    for (int x = 13; x <= 17; ++x) {
        KXImageSetPixel(white, x, 13, {0.75f, 0.75f, 0.75f, 1});
        KXImageSetPixel(white, x, 17, {0.75f, 0.75f, 0.75f, 1});
    }
    KXCoreFilterFocusPeaking peaking;
    peaking.setInputImage(KXCoreImage::imageFromKXImage(white.get()).get());
    EXPECT_FLOAT_EQ(peaking.threshold(), 0.1f);
    for (const auto mode : {kOnGPU, kOnCPU}) {
        SCOPED_TRACE(mode == kOnGPU ? "GPU" : "CPU");
        const KXImagePtr marked = renderImage(peaking.outputImage(), mode);
        ASSERT_TRUE(marked);
        const _KXVec4F dot = KXImageGetPixel(marked, 10, 10);
        EXPECT_NEAR(dot.y, 0.9f, 0.01f) << "green over the black pixel";
        EXPECT_NEAR(dot.x, 0, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(marked, 11, 10).x, 1, 0.01f) << "its neighbour is left";
        EXPECT_NEAR(KXImageGetPixel(marked, 1, 1).y, 0, 0.01f) << "the edge is never marked";
        EXPECT_NEAR(KXImageGetPixel(marked, 15, 15).x, 0.1f, 0.01f) << "a mean at the threshold is marked";
        EXPECT_NEAR(KXImageGetPixel(marked, 15, 14).x, 1, 0.01f) << "a mean under it is not";
    }
    peaking.setScaleFactor(0.5f);
    EXPECT_FLOAT_EQ(peaking.threshold(), 0.15f);
}

TEST_F(ToolOverlay, FaceFramesAreGreenForEnhancedFacesAndGreyForTheOthers)
{
    KXCoreFilterFaceEnhancementOverlay faces;
    faces.setInputImage(greyCanvas().get());
    EXPECT_EQ(faces.outputImage().get(), faces.inputImage());
    faces.setFaceEnhancements(
        {{{10.5f, 20.5f, 30, 40}, true}, {{60.5f, 20.5f, 30, 40}, false}, {{110.5f, 20.5f, 30, 40}, true}});
    const KXImagePtr framed = renderImage(faces.makeCopy()->outputImage(), kOnGPU);
    ASSERT_TRUE(framed);
    // On the boundary fully, a pixel inside clear.
    EXPECT_NEAR(KXImageGetPixel(framed, 10, 40).y, 0.725f, 0.01f);
    EXPECT_NEAR(KXImageGetPixel(framed, 60, 40).y, 0.8f, 0.01f);
    EXPECT_NEAR(KXImageGetPixel(framed, 140, 40).x, 0.412f, 0.01f);
    EXPECT_FALSE(changed(framed, 25, 40));
    // The corners are closed.
    EXPECT_NEAR(KXImageGetPixel(framed, 10, 20).y, 0.725f, 0.01f);
}

TEST_F(ToolOverlay, TheHistogramGraphLiesInItsRectangleOverTheBackground)
{
    KXCoreFilterHistogramOverlay histogram;
    EXPECT_FALSE(histogram.outputImage());
    histogram.setInputImage(makeTestImage({0, 0, 64, 48}).get());
    histogram.setBackgroundImage(greyCanvas().get());
    histogram.setExtent({20, 20, 100, 60});
    const KXImagePtr drawn = renderImage(histogram.outputImage(), kOnGPU);
    ASSERT_TRUE(drawn);
    keepTestPicture(drawn, "histogram-overlay");
    int graph = 0;
    for (int y = 20; y < 80; ++y)
        for (int x = 20; x < 120; ++x)
            graph += changed(drawn, x, y);
    EXPECT_GT(graph, 100);
    EXPECT_FALSE(changed(drawn, 150, 100));
    EXPECT_FALSE(changed(drawn, 5, 5));
}

// As the histogram's own picture, the paths' roundings move the faint ends of its outlines.
INSTANTIATE_FILTER_TESTS(HistogramOverlay, filterCase<KXCoreFilterHistogramOverlay>(
                                               "Histogram", {{kKXHistogramOverlayExtent, _KXRectF {45, -15, 70, 40}}},
                                               {.inputs = 2, .tolerance = 0.05f, .outliers = 0.015f}));

// Without faces (none set yet, or an empty list) the face table is missing, and a draw that needs it would fail on
// both paths: the canvas shows through unframed instead.
TEST_F(ToolOverlay, WithoutFacesTheCanvasShowsUnframedOnBothPaths)
{
    KXCoreFilterFaceEnhancementOverlay faces;
    faces.setInputImage(greyCanvas().get());
    for (const bool emptyList : {false, true}) {
        if (emptyList)
            faces.setFaceEnhancements({});
        for (const auto path : {kOnCPU, kOnGPU}) {
            SCOPED_TRACE(testing::Message() << (path == kOnCPU ? "CPU" : "GPU") << (emptyList ? ", empty list" : ""));
            const KXImagePtr drawn = renderImage(faces.outputImage(), path);
            ASSERT_TRUE(drawn);
            EXPECT_FALSE(changed(drawn, 25, 40));
        }
    }
}

// The face layer hands its faces over in its local pixels, which begin at the top-left corner of the part of the
// canvas that it shows: on a canvas panned to (40, 30) a face at (10, 20) is framed at canvas pixel (50, 50), on both
// paths and in every tile.
TEST_F(ToolOverlay, FacesOfAPannedCanvasAreFramedFromItsTopLeftCorner)
{
    KXCoreFilterFaceEnhancementOverlay faces;
    faces.setInputImage(greyCanvas({40, 30, 160, 90}).get());
    faces.setFaceEnhancements({{{10, 20, 30, 40}, true}});
    const KXSharedPtrCpp<KXCoreImage> image = faces.outputImage();
    ASSERT_TRUE(image);
    for (const auto path : {kOnGPU, kOnCPU}) {
        SCOPED_TRACE(path == kOnCPU ? "CPU" : "GPU");
        const KXImagePtr whole = renderImage(image, path);
        ASSERT_TRUE(whole);
        EXPECT_EQ(KXImageGetBounds(whole), (_KXRect {40, 30, 160, 90}));
        for (const auto& [x, y, framed] : {std::tuple {50, 70, true},
                                           {80, 70, true},
                                           {65, 50, true},
                                           {65, 90, true},
                                           {65, 70, false},
                                           {40, 70, false},
                                           {65, 35, false}})
            EXPECT_EQ(changed(whole, x, y), framed) << x << "," << y;
        const KXImagePtr tiled = renderInTiles(image, path, {37, 23});
        EXPECT_TRUE(picturesMatch(tiled, whole, 0.01f)) << "in tiles";
    }
}

/// A view layer panned so that the part of the canvas image that it shows, and its local pixels, begin at (40, 30).
class PannedLayer final : public IKXCoreOverlayLayer {
public:
    _KXRectF frame() const override { return {0, 0, 160, 90}; }
    _KXRectF overlayImageROI() const override { return {40, 30, 160, 90}; }
    float overlayImageMag() const override { return 1; }
    float devicePixelRatio() const override { return 1; }
    _KXPointF worldToLocal(_KXPointF p) const override { return {p.x - 40, p.y - 30}; }
};

// A tool's geometry is in its layer's local pixels: over the part of the canvas that a panned layer shows, the tool is
// drawn where those pixels lie on the canvas, on both paths, and each tile of the canvas draws its own part of it.
TEST_F(ToolOverlay, ToolsOfAPannedLayerLandOnItsLocalPixelsInEveryTile)
{
    PannedLayer layer;
    const auto shown = [] { return greyCanvas({40, 30, 160, 90}); };
    KXCoreFilterLevelOverlay level;
    level.setInputImage(shown().get());
    level.setParentLayer(&layer);
    level.setShowStraightenTool(true);
    level.setStraightenStartPt({10, 20});
    level.setStraightenEndPt({100, 20});
    KXCoreFilterKeystoneOverlay keystone;
    keystone.setInputImage(shown().get());
    keystone.setParentLayer(&layer);
    keystone.setShowKeystoneTool(true);
    keystone.setTopLeft({20, 10});
    keystone.setTopRight({120, 10});
    keystone.setBottomLeft({20, 70});
    keystone.setBottomRight({120, 70});
    KXCoreFilterCropOverlay crop;
    crop.setInputImage(shown().get());
    crop.setParentLayer(&layer);
    crop.setCropRect({20, 10, 80, 50});
    KXCoreFilterTransformOverlay transform;
    transform.setInputImage(shown().get());
    transform.setParentLayer(&layer);
    transform.setCropRect({20, 10, 80, 50});
    transform.setCanvasRect({0, 0, 160, 90});
    KXCoreFilterTextToolOverlay text;
    text.setInputImage(shown().get());
    text.setParentLayer(&layer);
    text.setCropRect({20, 10, 80, 50});
    const struct {
        const char* what;
        KXCoreFilter* overlay;
        std::vector<std::pair<_KXPoint, bool>> changedAt; ///< Canvas pixels, and whether the tool covers them.
    } rows[] = {
        {"the level line at local height 20", &level, {{{95, 50}, true}, {{95, 70}, false}}},
        {"the keystone's edges", &keystone, {{{110, 40}, true}, {{60, 70}, true}, {{110, 70}, false}}},
        // Outside the crop is darkened; inside, away from its thirds, the canvas shows.
        {"the crop's frame", &crop, {{{45, 35}, true}, {{60, 60}, true}, {{90, 65}, false}}},
        {"the text box's frame", &text, {{{60, 65}, true}, {{90, 65}, false}}},
        {"the transform's frame", &transform, {{{60, 65}, true}, {{90, 65}, false}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const KXSharedPtrCpp<KXCoreImage> image = row.overlay->outputImage();
        ASSERT_TRUE(image);
        for (const auto path : {kOnGPU, kOnCPU}) {
            SCOPED_TRACE(path == kOnCPU ? "CPU" : "GPU");
            const KXImagePtr whole = renderImage(image, path);
            ASSERT_TRUE(whole);
            for (const auto& [at, covered] : row.changedAt)
                EXPECT_EQ(changed(whole, at.x, at.y), covered) << at.x << "," << at.y;
            const KXImagePtr tiled = renderInTiles(image, path, {37, 23});
            EXPECT_TRUE(picturesMatch(tiled, whole, 0.01f)) << "in tiles";
        }
    }
}

// What the tool overlays refuse rather than read through a null: a CPU pass without the canvas's pixels.
TEST(ToolOverlays, RefuseWhatTheyCannotTake)
{
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 16, 4);
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"focus peaking on the CPU without the canvas's pixels",
         [&] {
             return KXCoreFilterFocusPeaking().applyToCPUImage(destination.get(), {0, 0, 8, 8}, nullptr);
         },
         kKXErrGeneric},
        {"the navigator frame on the CPU without the canvas's pixels",
         [&] {
             return KXCoreFilterNavigatorOverlay().applyToCPUImage(destination.get(), {0, 0, 8, 8}, nullptr);
         },
         kKXErrGeneric},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), row.code);
    }
}
