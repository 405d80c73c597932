/*
 * Checks the pictures, error codes and descriptions of the overlays that show a mask over a
 * canvas. The instantiated cases run the filters through the shared filter tests; the tests after
 * them compare single pixels with colours worked out by hand. For filters that read a mask,
 * drawnOver sets a grey canvas as input 0 and a flat mask as input 1, renders on the given path
 * and returns the middle pixel for expectColour. The line mask overlay takes a shape instead, so
 * its tests build their own canvas.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterMaskOverlays.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/TestPictures.h"

#include <functional>

namespace {

// The fill's last argument is the index of the last plane, so it follows `planes`: 0 to 3 for a
// canvas, 0 to 0 for a mask.
KXSharedPtrCpp<KXCoreImage> filled(_KXRect bounds, _KXVec4F colour, int planes = 4)
{
    const KXImagePtr image = KXImageMake(bounds, 16, planes);
    EXPECT_OK(KXImageFillColor(image, colour, 0, planes - 1));
    return KXCoreImage::imageFromKXImage(image.get());
}

const _KXVec4F kGrey {0.5f, 0.5f, 0.5f, 1};

/// The colour of the middle pixel of the canvas (40 x 20) after `filter`, with a mask of one value set as input 1.
template <class Filter>
_KXVec4F drawnOver(Filter& filter, float maskValue, _KXRect maskBounds = {0, 0, 40, 20},
                   KXCorePixelJob::RenderMode path = kOnGPU)
{
    filter.setInputImageAtIndex(0, filled({0, 0, 40, 20}, kGrey).get());
    filter.setInputImageAtIndex(1, filled(maskBounds, {maskValue, maskValue, maskValue, 1}, 1).get());
    const KXImagePtr drawn = renderImage(filter.outputImage(), path);
    // A fatal assertion needs a function returning void, so a failed render is recorded here and
    // the caller gets a value-initialised colour.
    EXPECT_TRUE(drawn);
    return drawn ? KXImageGetPixel(drawn, 20, 10) : _KXVec4F {};
}

// The tolerance of 0.004 is just over one step of 8 bits, 1 / 255 or about 0.0039. Alpha is
// compared with 1 throughout, since the canvases are opaque and an overlay must leave them so.
void expectColour(_KXVec4F actual, _KXVec3F expected, const std::string& label)
{
    EXPECT_NEAR(actual.x, expected.x, 0.004f) << label;
    EXPECT_NEAR(actual.y, expected.y, 0.004f) << label;
    EXPECT_NEAR(actual.z, expected.z, 0.004f) << label;
    EXPECT_NEAR(actual.w, 1, 0.004f) << label;
}

// Closing counts as an element of its own, so the shape has four, on which the table width of 12
// expected further down depends.
KXLineMaskShape triangle()
{
    KXLineMaskShape shape;
    shape.moveTo({50, -10});
    shape.lineTo({120, -10});
    shape.lineTo({85, 40});
    shape.close();
    return shape;
}

} // namespace

// The quick mask reads the mask as yes or no, so a texel's rounding at a tile's edge can turn a pixel of the smallest
// coverage into none.
INSTANTIATE_FILTER_TESTS(
    MaskOverlays,
    filterCase<KXCoreFilterLineMaskOverlay>("LineMaskPainted", {{kKXLineMaskOverlayShowGrabber, true}}, {},
                                            [](KXCoreFilterLineMaskOverlay& overlay) {
                                                overlay.setShape(triangle());
                                                overlay.setLineWidth(2);
                                                // The painter draws the handles: with it off, as in
                                                // the next case, the grabber setting changes nothing
                                                // in the picture and is listed as inert.
                                                overlay.setUsePainter(true);
                                            }),
    filterCase<KXCoreFilterLineMaskOverlay>("LineMaskTable", {}, {.inertParams = {kKXLineMaskOverlayShowGrabber}},
                                            [](KXCoreFilterLineMaskOverlay& overlay) { overlay.setShape(triangle()); }),
    filterCase<KXCoreFilterQuickMaskOverlay>("QuickMask", {}, {.inputs = 2, .outliers = 0.005f}),

    // Tiled, each tile must sample its own part of the image and the mask: a region of the image's whole extent for
    // every tile squeezes the whole image into each of them.
    filterCase<KXCoreFilterHDROverlay>("HDR", {}, {.inputs = 2}),
    filterCase<KXCoreFilterTintedMaskOverlay>("TintedMask", {}, {.inputs = 2}),
    filterCase<KXCoreFilterTintedMaskOverlay>("TintedMaskInverted", {}, {.inputs = 2},
                                              [](KXCoreFilterTintedMaskOverlay& tinted) { tinted.setInvert(true); }));

using MaskOverlay = RenderTest;

TEST_F(MaskOverlay, TheQuickMaskCountsAnyCoverageAsKept)
{
    // The kept colour is an even mix of the grey with green: 0.5 x 0.5 + 0.5 x 1 = 0.75 in green,
    // 0.25 in the rest. A mask of 0.001 must give the same as one of 1, so the mask is a switch
    // and not a weight.
    for (const float m : {0.001f, 1.0f}) {
        KXCoreFilterQuickMaskOverlay quick;
        expectColour(drawnOver(quick, m), {0.25f, 0.75f, 0.25f}, "kept " + std::to_string(m));
    }
    KXCoreFilterQuickMaskOverlay quick;
    quick.setDropColor({0, 0, 1, 1});
    expectColour(drawnOver(quick, 0), {0, 0, 1}, "dropped");
    quick.setBorderColor({1, 1, 1, 1});
    EXPECT_EQ(quick.borderColor(), (_KXVec4F {1, 1, 1, 1}));
}

TEST_F(MaskOverlay, TheHDROverlayMarksAboveATenthAndOnlyWhereTheMaskReaches)
{
    for (const auto path : {kOnGPU, kOnCPU}) {
        const std::string on = path == kOnGPU ? " on the GPU" : " on the CPU";
        KXCoreFilterHDROverlay hdr;
        expectColour(drawnOver(hdr, 0.5f, {0, 0, 40, 20}, path), {0.75f, 0.25f, 0.25f}, "above" + on);
        KXCoreFilterHDROverlay below;
        expectColour(drawnOver(below, 0.099f, {0, 0, 40, 20}, path), {0.5f, 0.5f, 0.5f}, "below" + on);
        KXCoreFilterHDROverlay small;
        // This mask is 1, far above the threshold, but the pixel read, (20, 10), lies beyond its
        // bounds. Extending the mask's edge outwards would turn the pixel red.
        expectColour(drawnOver(small, 1, {0, 0, 10, 10}, path), {0.5f, 0.5f, 0.5f}, "outside the mask" + on);
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // the prefix and leaves out the address that follows it.
        EXPECT_EQ(small.description().rfind("HDR Overlay filter<", 0), 0u);
    }
}

TEST_F(MaskOverlay, TheTintVeilsTheUnselectedPartOrInvertedTheSelectedOne)
{
    struct Case {
        bool invert;
        float mask;
        // The tint's weight in the mix: 1 - mask, or the mask itself when inverted, capped at the
        // tint's alpha of 0.5. A mask of 0.8 gives 0.2, and an inverted one of 0.3 gives 0.3.
        // Multiplying by the alpha would give 0.1 and 0.15 instead, a difference the rows for 0
        // and 1 can't show.
        float tintShare;
    };
    // Tint (1, 0, 0) at alpha 0.5 over grey 0.5.
    for (const auto path : {kOnGPU, kOnCPU}) {
        for (const Case& c : {Case {false, 0, 0.5f}, Case {false, 0.8f, 0.2f}, Case {false, 1, 0}, Case {true, 0, 0},
                              Case {true, 1, 0.5f}, Case {true, 0.3f, 0.3f}}) {
            KXCoreFilterTintedMaskOverlay tinted;
            tinted.setInvert(c.invert);
            const float t = c.tintShare;
            expectColour(drawnOver(tinted, c.mask, {0, 0, 40, 20}, path),
                         {t + 0.5f * (1 - t), 0.5f * (1 - t), 0.5f * (1 - t)},
                         (c.invert ? "inverted " : "") + std::to_string(c.mask) + (path == kOnGPU ? " GPU" : " CPU"));
        }
    }
}

TEST(MaskOverlays, EachDescribesItself)
{
    KXCoreFilterQuickMaskOverlay quick;
    KXCoreFilterTintedMaskOverlay tinted;
    EXPECT_EQ(quick.description().rfind("QUICKMASK OVERLAY filter<", 0), 0u);
    EXPECT_EQ(tinted.description(), "TINTEDMASKOVERLAY");
    EXPECT_EQ(quick.name(), "QuickMask Overlay");
    EXPECT_EQ(tinted.name(), "TintedMaskOverlay");
}

TEST_F(MaskOverlay, TheLineMaskOverlayStrokesTheOutlineInCyanOverTheCanvasWithItsHandlesOnRequest)
{
    const auto draw = [](bool grabbers) {
        KXCoreFilterLineMaskOverlay overlay;
        overlay.setInputImage(filled({0, 0, 160, 80}, kGrey).get());
        KXLineMaskShape shape;
        shape.moveTo({20, 20});
        shape.lineTo({120, 20});
        shape.lineTo({120, 60});
        shape.close();
        overlay.setShape(shape);
        overlay.setLineWidth(3);
        overlay.setUsePainter(true);
        overlay.setShowGrabber(grabbers);
        // Ignored with the painter on.
        overlay.setInputImage(nullptr);
        return renderImage(overlay.outputImage(), kOnGPU);
    };
    const KXImagePtr drawn = draw(false);
    ASSERT_TRUE(drawn);
    keepTestPicture(drawn.get(), "LineMaskOverlay");
    // (70, 20) is on the edge at y 20. (100, 30) is inside the triangle, 10 pixels from that edge,
    // and must stay grey: the outline is stroked, not filled.
    expectColour(KXImageGetPixel(drawn, 70, 20), {0, 1, 1}, "on the outline");
    expectColour(KXImageGetPixel(drawn, 100, 30), {0.5f, 0.5f, 0.5f}, "off it");
    const KXImagePtr withGrabbers = draw(true);
    ASSERT_TRUE(withGrabbers);
    EXPECT_GT(maxDifference(drawn.get(), withGrabbers.get()), 0.2f);
}

TEST_F(MaskOverlay, WithoutThePainterTheLineMaskOverlayHandsItsOutlineAsATableAndKeepsTheCanvas)
{
    KXCoreFilterLineMaskOverlay overlay;
    overlay.setInputImage(filled({0, 0, 160, 80}, kGrey).get());
    overlay.setShape(triangle());
    const KXSharedPtrCpp<KXCoreImage> image = overlay.outputImage();
    ASSERT_TRUE(image);
    ASSERT_TRUE(overlay.inputImageAtIndex(1));
    // Four elements, 24 bytes each, as texels of 8 bytes.
    EXPECT_EQ(overlay.inputImageAtIndex(1)->rootDesc()->dataSize().x, 12);
    // The table is uploaded and read like any picture, and the canvas comes out as it went in.
    const KXImagePtr drawn = renderImage(image, kOnGPU);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(KXImageGetBounds(drawn.get()), (_KXRect {0, 0, 160, 80}));
    // At y 20 the triangle's sides are at x 71 and 99, so x 85 is well inside, where a filled
    // shape would show.
    expectColour(KXImageGetPixel(drawn, 85, 20), {0.5f, 0.5f, 0.5f}, "inside the outline");

    KXCoreFilterLineMaskOverlay copy;
    // Three different values, so that a copy which mixed up two of the settings would fail.
    overlay.setLineWidth(4);
    overlay.setGrabberSize(9);
    overlay.setDevicePixelRatio(2);
    copy.copy(&overlay);
    EXPECT_EQ(copy.shape(), overlay.shape());
    EXPECT_FLOAT_EQ(copy.lineWidth(), 4);
    EXPECT_FLOAT_EQ(copy.grabberSize(), 9);
    EXPECT_FLOAT_EQ(copy.devicePixelRatio(), 2);
    EXPECT_EQ(overlay.description().rfind("LINE MASK OVERLAY filter<", 0), 0u);
}

// What the line mask overlay refuses to hand the engine, and what it draws instead.
TEST_F(MaskOverlay, TheLineMaskOverlayGuardsWhatTheEngineCouldNotDraw)
{
    struct Row {
        const char* what;
        KXLineMaskShape shape;
    };
    // An outline table of no texels is no picture the engine can upload.
    for (const Row& row : {Row {"a shape without segments", KXLineMaskShape()}}) {
        KXCoreFilterLineMaskOverlay overlay;
        overlay.setInputImage(filled({0, 0, 160, 80}, kGrey).get());
        // A default shape has no elements, so its table would be 0 texels wide. The overlay must
        // then still give the whole canvas unchanged, not a null picture.
        overlay.setShape(row.shape);
        const KXImagePtr drawn = renderImage(overlay.outputImage(), kOnGPU);
        ASSERT_TRUE(drawn) << row.what;
        EXPECT_EQ(KXImageGetBounds(drawn.get()), (_KXRect {0, 0, 160, 80})) << row.what;
        expectColour(KXImageGetPixel(drawn, 85, 20), {0.5f, 0.5f, 0.5f}, row.what);
    }
}

// What the overlays that read a mask or describe their canvas do without it: the HDR overlay's draw is refused on both
// paths before the mask is read, a description names no canvas, at no extent, rather than reading a missing one, and
// the line mask overlay describes its picture as any filter without inputs does.
TEST_F(MaskOverlay, EachGuardsAPictureItLacks)
{
    const auto drawnWithoutAMask = [](KXCorePixelJob::RenderMode path) {
        KXCoreFilterHDROverlay hdr;
        hdr.setInputImage(filled({0, 0, 40, 20}, kGrey).get());
        // The job is run directly, since the rows compare its error code, and a missing picture
        // alone wouldn't tell why the render failed.
        KXCorePixelJob job(hdr.outputImage(), path);
        return KXCorePixelCreator::sharedInstance()->renderJobSync(&job);
    };
    // Takes the overlay by reference because the expected text contains its address. The null
    // canvas goes through a formatter too, as the way %p prints null depends on the platform. The
    // result is an error code so that it fits the rows below.
    const auto describedWithoutACanvas = [](auto& overlay, const char* title) {
        const std::string expected
            = KXUtilsFormat("%s filter<%p, inputImage:<%p, extent:(l:0.00 t:0.00 w:0.00 h:0.00)>>", title,
                            static_cast<const void*>(&overlay), static_cast<void*>(nullptr));
        return overlay.description() == expected ? kKXNoError : kKXErrFailed;
    };
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"an HDR overlay without its mask, on the GPU", [&] { return drawnWithoutAMask(kOnGPU); }, kKXErrMissingInput},
        {"an HDR overlay without its mask, on the CPU", [&] { return drawnWithoutAMask(kOnCPU); }, kKXErrMissingInput},
        {"an HDR overlay described without its canvas",
         [&] {
             KXCoreFilterHDROverlay hdr;
             return describedWithoutACanvas(hdr, "HDR Overlay");
         },
         kKXNoError},
        {"a quick mask overlay described without its canvas",
         [&] {
             KXCoreFilterQuickMaskOverlay quick;
             return describedWithoutACanvas(quick, "QUICKMASK OVERLAY");
         },
         kKXNoError},
        {"a line mask overlay described without its canvas",
         [&] {
             KXCoreFilterLineMaskOverlay line;
             return describedWithoutACanvas(line, "LINE MASK OVERLAY");
         },
         kKXNoError},
        {"a line mask overlay's picture described without its canvas",
         [&] {
             KXCoreFilterLineMaskOverlay line;
             KXCoreImageDesc rgba16;
             rgba16.setToRGBA16();
             // With no canvas to take a format from, the overlay must still describe its picture,
             // with the pixel and storage formats of RGBA16.
             const KXCoreImageDesc desc = line.outputImageDesc();
             return desc.pixelFormat() == rgba16.pixelFormat() && desc.storageFormat() == rgba16.storageFormat()
                      ? kKXNoError
                      : kKXErrFailed;
         },
         kKXNoError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), row.code);
    }
}
