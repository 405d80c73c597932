/*
 * Checks the two filters that lay a second picture over a photo: a border stretched around it and
 * a watermark placed at an anchor. Drawn frames and flat colours serve as input, so that the
 * expected pixels follow from arithmetic. Placement and scaling are tested as plain functions,
 * then through output images rendered on the GPU and the CPU, which have to agree. The test of the
 * border library writes a picture to disk, has the filter find it by category and name, and
 * removes it at the end.
 */
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBorders.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterWatermark.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsBorders.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/FilterTest.h"

#include <QFile>

#include <memory>

namespace {

/// A frame picture: an opaque coloured band `band` pixels wide around a transparent opening.
KXImagePtr framePicture(_KXRect bounds, int band, _KXVec4F color = {0.9f, 0.3f, 0.1f, 1})
{
    KXImagePtr picture = KXImageMake(bounds, 16, 4);
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x) {
            // Bounds may start anywhere, so the band is measured from each edge and not from 0. In
            // a 60 by 40 picture at the origin with a band of 6, columns 0 to 5 and 54 to 59 are
            // frame, and so are rows 0 to 5 and 34 to 39.
            const bool inBand = x < bounds.x + band || y < bounds.y + band || x >= bounds.right() - band
                             || y >= bounds.bottom() - band;
            // A gradient along both axes, so that turns and flips show.
            const float shade = float(x - bounds.x + 2 * (y - bounds.y)) / float(bounds.width + 2 * bounds.height);
            // Only green carries the gradient: shade goes from 0 at the top left to just under 1
            // at the bottom right, 137/140 in a 60 by 40 picture. A colour without green, such as
            // pure red, therefore gives a flat frame with green at 0.1. The opening is zero in all
            // channels, alpha included.
            KXImageSetPixel(picture, x, y,
                            inBand ? _KXVec4F {color.x, color.y * shade + 0.1f, color.z, color.w} : _KXVec4F {});
        }
    return picture;
}

constexpr _KXRect kPhoto {37, -21, 96, 72};

void prepareBorders(KXCoreFilterBorders& borders)
{
    borders.setFilteredImageRectAt100(KXRectToKXRectF(kPhoto));
    borders.setBorderImage(framePicture({0, 0, 60, 40}, 6).get());
}

void prepareWatermark(KXCoreFilterWatermark& watermark)
{
    // A band of 3 in a 40 by 10 picture leaves an opening of 34 by 4, so the mark has both covered
    // and clear pixels.
    watermark.setWatermarkImage(KXCoreImage::imageFromKXImage(framePicture({0, 0, 40, 10}, 3).get()).get());
}

} // namespace

// The colorize colour and amount leave the inert lists in the two cases that turn colorize on.
// Fitting to the canvas stays inert in the border cases because none of them sets a crop.
INSTANTIATE_FILTER_TESTS(
    Framing,
    // Without colorize its colour and amount do nothing; with no crop, framing the canvas is framing the image; the
    // picture is given, so its name, category and library don't count.
    filterCase<KXCoreFilterBorders>("Borders", {{kKXBordersOpacity, 0.8f}, {kKXBordersThickness, -0.1f}},
                                    {.inertParams
                                     = {kKXBordersColorizeColor, kKXBordersColorizeAmount, kKXBordersFitToCanvas,
                                        kKXBordersUser, kKXBordersCategory, kKXBordersName}},
                                    prepareBorders),
    filterCase<KXCoreFilterBorders>("BordersRecoloured",
                                    {{kKXBordersMode, 8},
                                     {kKXBordersHue, 0.3f},
                                     {kKXBordersSaturation, -0.4f},
                                     {kKXBordersBrightness, 0.3f},
                                     {kKXBordersColorize, true},
                                     {kKXBordersColorizeColor, _KXVec3F {0.2f, 0.9f, 0.5f}},
                                     {kKXBordersColorizeAmount, 0.6f},
                                     {kKXBordersInvert, true},
                                     {kKXBordersFitImage, 0.1f},
                                     {kKXBordersRotation, 1},
                                     {kKXBordersFlipHorizontal, true},
                                     {kKXBordersFlipVertical, true}},
                                    {.translucent = true,
                                     .inertParams
                                     = {kKXBordersFitToCanvas, kKXBordersUser, kKXBordersCategory, kKXBordersName}},
                                    prepareBorders),
    // A full colorize still adjusts hue, saturation and brightness first, on both paths.
    filterCase<KXCoreFilterBorders>("BordersFullyColorized",
                                    {{kKXBordersHue, 0.2f},
                                     {kKXBordersSaturation, -0.5f},
                                     {kKXBordersBrightness, 0.4f},
                                     {kKXBordersColorize, true},
                                     {kKXBordersColorizeColor, _KXVec3F {0.9f, 0.6f, 0.3f}},
                                     {kKXBordersColorizeAmount, 1.0f}},
                                    {.inertParams
                                     = {kKXBordersFitToCanvas, kKXBordersUser, kKXBordersCategory, kKXBordersName}},
                                    prepareBorders),
    filterCase<KXCoreFilterBorders>("BordersMultiply", {{kKXBordersMode, 4}, {kKXBordersOpacity, 0.5f}},
                                    {.inertParams
                                     = {kKXBordersColorizeColor, kKXBordersColorizeAmount, kKXBordersFitToCanvas,
                                        kKXBordersUser, kKXBordersCategory, kKXBordersName}},
                                    prepareBorders),
    filterCase<KXCoreFilterWatermark>(
        "Watermark",
        {{kKXWatermarkOpacity, 0.7f}, {kKXWatermarkSize, 0.6f}, {kKXWatermarkInset, 0.05f}, {kKXWatermarkPosition, 8}},
        // The transform's edge pixels differ a little between the paths.
        {.inputs = 1, .tolerance = 0.01f, .outliers = 0.03f}, prepareWatermark));

TEST(WatermarkPlacement, IsPlacedAtItsAnchorWithTheInsetKeepingItsShape)
{
    using W = KXCoreFilterWatermark;
    const _KXRectF mark {0, 0, 400, 100};
    const _KXRectF photo {0, 0, 4000, 3000};
    // The 4:1 mark is scaled to fit the photo and then by the size: 4000/400 = 10, times 0.5,
    // gives 2000 by 500. The inset is a share of each side of the photo, 200 across and 150 down,
    // so x is 4000 - 2000 - 200 = 1800 and y is 3000 - 500 - 150 = 2350.
    EXPECT_EQ(W::createWatermarkR(W::kBottomRight, 0.05f, 0.5f, mark, photo), (_KXRectF {1800, 2350, 2000, 500}));
    // In the centre the inset plays no part: (4000 - 2000)/2 = 1000 and (3000 - 500)/2 = 1250.
    EXPECT_EQ(W::createWatermarkR(W::kCenter, 0.05f, 0.5f, mark, photo), (_KXRectF {1000, 1250, 2000, 500}));
    EXPECT_EQ(W::createWatermarkR(W::kTopLeft, 0, 1, mark, photo), (_KXRectF {0, 0, 4000, 1000}));
    // The photo's origin is added, and the inset counts only on the axis that meets an edge: x is
    // 100 + 1000 and y is 50 + 0.1 × 3000 = 350.
    EXPECT_EQ(W::createWatermarkR(W::kTopCenter, 0.1f, 0.5f, mark, {100, 50, 4000, 3000}),
              (_KXRectF {1100, 350, 2000, 500}));
    // A position outside the named ones keeps the size and goes to the photo's corner without an
    // inset.
    EXPECT_EQ(W::createWatermarkR(W::Position(12), 0.1f, 0.5f, mark, {100, 50, 4000, 3000}),
              (_KXRectF {100, 50, 2000, 500}));
    // A watermark of no width or no height takes its scale from the other side; one of neither has no scale and is
    // placed as an empty rectangle at the photo's corner, at every size.
    const struct {
        _KXRectF mark;
        float size;
        // Where the mark lands when centred in a 4000 by 3000 photo that starts at (100, 50). A
        // mark of 0 by 100 takes its scale from the height, 3000/100 × 0.5 = 15, so it is 1500
        // high at x 100 + 2000 and y 50 + 750.
        _KXRectF placed;
    } empties[] = {
        {{0, 0, 0, 100}, 0.5f, {2100, 800, 0, 1500}}, {{0, 0, 400, 0}, 0.5f, {1100, 1550, 2000, 0}},
        {{0, 0, 0, 0}, 0.5f, {100, 50, 0, 0}},        {{0, 0, 0, 0}, 0, {100, 50, 0, 0}},
        {{0, 0, 0, 100}, 0, {100, 50, 0, 0}},
    };
    for (const auto& row : empties)
        EXPECT_EQ(W::createWatermarkR(W::kCenter, 0.05f, row.size, row.mark, {100, 50, 4000, 3000}), row.placed)
            << row.mark.width << " x " << row.mark.height << " at " << row.size;
}

using Watermark = RenderTest;

TEST_F(Watermark, BlendsOverThePhotoOnlyInsideItsRectangleOnBothPaths)
{
    const KXImagePtr grey = KXImageMake({0, 0, 200, 100}, 16, 4);
    ASSERT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, 1}, 0, 3));
    const KXImagePtr red = KXImageMake({0, 0, 40, 20}, 16, 4);
    ASSERT_OK(KXImageFillColor(red, {1, 0, 0, 1}, 0, 3));
    KXCoreFilterWatermark watermark;
    watermark.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    // This has to come before the watermark is set: without one the filter hands back the input
    // itself.
    EXPECT_EQ(watermark.outputImage().get(), watermark.inputImage());
    watermark.setWatermarkImage(KXCoreImage::imageFromKXImage(red).get());
    // The mark has the photo's 2:1 shape, so at half size it is 100 by 50. The inset of 0.1 is 20
    // across and 10 down, which puts it at x 200 - 100 - 20 = 80 and y 100 - 50 - 10 = 40.
    watermark.setSize(0.5f);
    watermark.setInset(0.1f);
    watermark.setPosition(KXCoreFilterWatermark::kBottomRight);
    watermark.setOpacity(0.5f);
    // 100 by 50 from (80, 40).
    for (const auto mode : {kOnGPU, kOnCPU}) {
        const KXImagePtr out = renderImage(watermark.outputImage(), mode);
        ASSERT_TRUE(out);
        keepTestPicture(out, mode == kOnCPU ? "watermark-cpu" : "watermark-gpu");
        EXPECT_EQ(KXImageGetBounds(out), (_KXRect {0, 0, 200, 100}));
        // Red at half opacity over the grey gives 0.5 + 0.25 = 0.75 in red and 0.25 in green. The
        // rectangle ends at x 180 and y 90, so (78, 70) lies just left of it and (185, 95) in the
        // inset.
        EXPECT_NEAR(KXImageGetPixel(out, 140, 70).x, 0.75f, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(out, 140, 70).y, 0.25f, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(out, 101, 51).x, 0.75f, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(out, 78, 70).x, 0.5f, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(out, 185, 95).x, 0.5f, 0.01f);
    }
    watermark.setOpacity(0);
    const KXImagePtr none = renderImage(watermark.outputImage(), kOnCPU);
    EXPECT_LT(maxDifference(none, grey), 1e-3f);
}

// A watermark placed at no size covers nothing: the photo is drawn as it is, on both paths.
TEST_F(Watermark, OfNoSizeLeavesThePhotoAsItIs)
{
    const KXImagePtr grey = KXImageMake({0, 0, 200, 100}, 16, 4);
    ASSERT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, 1}, 0, 3));
    const KXImagePtr red = KXImageMake({0, 0, 40, 20}, 16, 4);
    ASSERT_OK(KXImageFillColor(red, {1, 0, 0, 1}, 0, 3));
    KXCoreFilterWatermark watermark;
    watermark.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    watermark.setWatermarkImage(KXCoreImage::imageFromKXImage(red).get());
    watermark.setSize(0);
    // At full opacity even one stray red pixel would exceed the limit below.
    watermark.setOpacity(1);
    for (const auto position : {KXCoreFilterWatermark::kBottomRight, KXCoreFilterWatermark::kCenter}) {
        watermark.setPosition(position);
        for (const auto mode : {kOnGPU, kOnCPU}) {
            const KXImagePtr out = renderImage(watermark.outputImage(), mode);
            ASSERT_TRUE(out) << position;
            EXPECT_EQ(KXImageGetBounds(out), (_KXRect {0, 0, 200, 100}));
            EXPECT_LT(maxDifference(out, grey), 1e-3f) << position << (mode == kOnCPU ? " CPU" : " GPU");
        }
    }
}

TEST(BorderScaling, ScaleTheirPictureSoThatTheFrameIsEvenAndNameEachBlend)
{
    _KXPointF s = KXCoreFilterBorders::getScalingFactor({6000, 4000}, 0);
    EXPECT_NEAR(s.x, 1, 1e-4);
    EXPECT_NEAR(s.y, 1, 1e-4);
    // The reference frame takes 200 of 4500 along the long side and 200 of 3000 across. On 6000 by
    // 3000 that is 266.7 against 200, so the long axis is enlarged about the centre until the two
    // match: 2800/2733.3 = 1.0244. A 3:2 canvas needs no such correction.
    s = KXCoreFilterBorders::getScalingFactor({6000, 3000}, 0);
    EXPECT_NEAR(s.x, 1.0244f, 1e-4);
    EXPECT_NEAR(s.y, 1, 1e-4);
    // A thinner frame pushes the picture outwards, more so on the short axis. The reference frame
    // then shows about 22 pixels on both: 3000 - 2733.3 × 1.0896 along and 2000 - 1733.3 × 1.1413
    // across.
    s = KXCoreFilterBorders::getScalingFactor({6000, 4000}, -0.1f);
    EXPECT_NEAR(s.x, 1.0896f, 1e-4);
    EXPECT_NEAR(s.y, 1.1413f, 1e-4);
    // x is the factor of the longer side and y that of the shorter, whichever way the canvas
    // stands, so portrait gives exactly the same pair.
    const _KXPointF portrait = KXCoreFilterBorders::getScalingFactor({4000, 6000}, -0.1f);
    EXPECT_EQ(portrait.x, s.x);
    EXPECT_EQ(portrait.y, s.y);

    KXCoreFilterBorders borders;
    EXPECT_EQ(borders.name(), "Borders-mron");
    borders.setMode(3);
    EXPECT_EQ(borders.name(), "Borders-nrcs");
    borders.setMode(8);
    EXPECT_EQ(borders.name(), "Borders-rloc");
    // A mode beyond the table, from a damaged archive, blends normally rather than reading past the table.
    for (const int mode : {9, -1, 1 << 30}) {
        borders.setMode(mode);
        EXPECT_EQ(borders.blendMode(), kKXBlendModeNormal) << mode;
    }

    std::vector<t_KXCoreStackAsset> assets;
    borders.requiredAssets(assets);
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].type, kKXProductSupportBorders);
    EXPECT_EQ(assets[0].name, "Simple/White Square.png");
    EXPECT_EQ(assets[1].type, kKXProductSupportBordersSmall);
    EXPECT_EQ(assets[1].name, "Simple/Small/White Square.png");
    EXPECT_EQ(assets[0].factory, 1);

    // Turned on first so that the load has to change it: settings without this key mean off,
    // whatever the filter held before.
    borders.setFitToCanvas(true);
    CFMutableDictionaryPtr info;
    ASSERT_OK(borders.createInfo(info));
    info->remove(kKXBordersFitToCanvas);
    ASSERT_OK(borders.loadInfo(info.get()));
    EXPECT_FALSE(borders.fitToCanvas());
}

using Borders = RenderTest;

TEST_F(Borders, FrameThePhotoWithTheirPictureReadFromTheBorderLibrary)
{
    // A 64 by 64 picture (a small one) in the small borders folder of a category.
    const KXImagePtr picture = framePicture({0, 0, 64, 64}, 4, {1, 0, 0, 1});
    CFDataRef encoded = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(picture, kKXImageFormatPNG, &encoded));
    // The encoder hands over a reference through the pointer, and adopt takes it without adding
    // another, so it is released once. The URL below is held the same way.
    const CFDataPtr bytes = CFDataPtr::adopt(encoded);
    CFURLRef url = nullptr;
    ASSERT_OK(KXProductGetSupportFileUrlCopy(KXProductGetProduct(kKXProductPriskEffects), false,
                                             kKXProductSupportBordersSmall, CFSTR("Test"), CFSTR("Red.png"), true,
                                             &url));
    const CFURLPtr file = CFURLPtr::adopt(url);
    QFile out(file->path());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(bytes->bytes()), bytes->length());
    out.close();
    // The deleter removes the file and does not free the QFile, which lives on the stack. It runs
    // on each way out from here, a failed assertion included, and before the QFile is destroyed,
    // because it is declared after it.
    const std::unique_ptr<QFile, void (*)(QFile*)> removeAfter(&out, [](QFile* file) { file->remove(); });

    const KXImagePtr grey = KXImageMake({0, 0, 128, 128}, 16, 4);
    ASSERT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, 1}, 0, 3));
    KXCoreFilterBorders borders;
    borders.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    borders.setCategoryName(CFSTR("Test"));
    borders.setBorderName(CFSTR("Red.png"));
    borders.setOpacity(0);
    EXPECT_EQ(borders.outputImage().get(), borders.inputImage());
    // At no opacity the picture is not even loaded; reading waits for an output image that needs
    // it.
    EXPECT_FALSE(borders.borderImage());

    borders.setOpacity(1);
    KXImagePtr framed[2];
    for (const auto mode : {kOnGPU, kOnCPU}) {
        const KXImagePtr result = renderImage(borders.outputImage(), mode);
        ASSERT_TRUE(result);
        // The comparison picks the slot, 0 for the GPU and 1 for the CPU, so that the two can be
        // matched after the loop.
        framed[mode == kOnCPU] = result;
        keepTestPicture(result, mode == kOnCPU ? "borders-cpu" : "borders-gpu");
        // The square picture stretches over the square photo: 8 pixels of frame at each edge, a little more up and
        // down. The picture was read as sRGB and turned into the working space, where its red is less pure.
        for (const auto& [x, y] : {std::pair {5, 64}, {64, 125}, {123, 30}}) {
            const _KXVec4F p = KXImageGetPixel(result, x, y);
            EXPECT_GT(p.x, 0.7f) << x << ',' << y;
            EXPECT_GT(p.x, p.z + 0.3f) << x << ',' << y;
        }
        EXPECT_NEAR(KXImageGetPixel(result, 64, 64).x, 0.5f, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(result, 20, 64).y, 0.5f, 0.01f);
    }
    EXPECT_LT(maxDifference(framed[0], framed[1]), 0.01f);
    ASSERT_TRUE(borders.borderImage());
    const KXCoreImage* loaded = borders.borderImage();
    // Only the user flag changes: the picture stays.
    borders.setUserBorder(true);
    (void)borders.outputImage();
    EXPECT_EQ(borders.borderImage(), loaded);

    // Shrinking the photo leaves a transparent margin inside the frame, on both paths.
    borders.setUserBorder(false);
    borders.setFitImage(0.2f);
    for (const auto mode : {kOnGPU, kOnCPU}) {
        const KXImagePtr result = renderImage(borders.outputImage(), mode);
        ASSERT_TRUE(result);
        // Column 10 lies just past the 8-pixel band, where the photo has drawn back, and column 4
        // lies in the band, which stays opaque.
        EXPECT_LT(KXImageGetPixel(result, 10, 64).w, 0.01f);
        EXPECT_GT(KXImageGetPixel(result, 4, 64).w, 0.99f);
        EXPECT_NEAR(KXImageGetPixel(result, 64, 64).x, 0.5f, 0.01f);
    }
    // A name that climbs out of the border folders reads nothing.
    KXCoreFilterBorders climbing;
    climbing.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    climbing.setCategoryName(CFSTR(".."));
    climbing.setBorderName(CFSTR("Red.png"));
    EXPECT_EQ(climbing.outputImage().get(), climbing.inputImage());
}

TEST(BorderColours, FollowTheFormulasOfTheirModes)
{
    // Checked through the CPU twin, which shares the kernels' formulas.
    const KXImagePtr photo = KXImageMake({0, 0, 1, 1}, 32, 4);
    const KXImagePtr picture = KXImageMake({0, 0, 1, 1}, 32, 4);
    const KXImagePtr out = KXImageMake({0, 0, 1, 1}, 32, 4);
    // Runs one pixel of photo and border through the CPU function. The frame, the picture and the
    // area are a single pixel and the centre is its middle, so no neighbours mix into the colours.
    // The three pictures are shared between runs, and both inputs are set anew each time.
    const auto run = [&](_KXVec4F base, _KXVec4F layer, int mode, float opacity, _KXVec3F hsb = {}) {
        KXImageSetPixel(photo, 0, 0, base);
        KXImageSetPixel(picture, 0, 0, layer);
        KXEffectsBordersParams params;
        params.frame = {0, 0, 1, 1};
        params.pictureExtent = {0, 0, 1, 1};
        params.photoCenter = {0.5f, 0.5f};
        params.mode = mode;
        params.opacity = opacity;
        params.hsb = hsb;
        const _KXRect area {0, 0, 1, 1};
        // An ASSERT would return without a value, which a lambda that gives back a pixel can't do.
        EXPECT_OK(KXEffectsBorders(photo, picture, out, &area, params));
        return KXImageGetPixel(out, 0, 0);
    };
    _KXVec4F p = run({0.2f, 0.4f, 0.6f, 1}, {1, 1, 1, 1}, 0, 0.5f);
    // White at half opacity: 0.2 + 0.5 × (1 - 0.2) = 0.6.
    EXPECT_NEAR(p.x, 0.6f, 1e-4);
    EXPECT_NEAR(p.w, 1, 1e-4);
    p = run({0.5f, 0.5f, 0.5f, 1}, {1, 0, 0, 1}, 8, 1);
    // The border gives the colour and the photo the lightness. Red counts 0.3 in lightness, so it
    // is raised by 0.2 to the grey's 0.5, which gives (1.2, 0.2, 0.2). Drawn back into range about
    // 0.5, red is 1 and the others are 0.5 - 0.3 × 0.5/0.7 = 0.286.
    EXPECT_NEAR(p.x, 1, 1e-3);
    EXPECT_NEAR(p.y, 0.286f, 1e-3);
    EXPECT_NEAR(p.z, 0.286f, 1e-3);
    // A transparent photo shows the border's own colour at its coverage.
    p = run({0.1f, 0.9f, 0.1f, 0}, {0.3f, 0.2f, 0.1f, 0.5f}, 4, 0.8f);
    // With nothing under the border to multiply with, the photo's hidden green must not leak in.
    // The coverage is 0.5 × 0.8 = 0.4, and the colour is not multiplied by it.
    EXPECT_NEAR(p.x, 0.3f, 1e-4);
    EXPECT_NEAR(p.w, 0.4f, 1e-4);
    // Hue half a turn takes red to cyan; brightness 0.5 takes mid grey to 2/3.
    p = run({0, 0, 0, 1}, {1, 0, 0, 1}, 0, 1, {0.5f, 0, 0});
    // The black photo is covered in full at opacity 1, so the result is the adjusted border colour
    // alone.
    EXPECT_NEAR(p.x, 0, 1e-3);
    EXPECT_NEAR(p.y, 1, 1e-3);
    EXPECT_NEAR(p.z, 1, 1e-3);
    p = run({0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, 0, 1, {0, 0, 0.5f});
    EXPECT_NEAR(p.x, 0.667f, 1e-3);
    p = run({0.25f, 0.75f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}, 6, 1);
    // Mid grey is neutral in this mode: photo values below and above 0.5 come through as they are.
    EXPECT_NEAR(p.x, 0.25f, 1e-4);
    EXPECT_NEAR(p.y, 0.75f, 1e-4);
}

TEST_F(Borders, LeaveThePhotoAsItIsWhereThePictureIsClear)
{
    // A checkerboard of single pixels shows any shift of the photo's samples.
    const _KXRect bounds {0, 0, 300, 200};
    // A shift of half a pixel would average black and white to 0.5, far beyond the 2e-3 allowed at
    // the end.
    const KXImagePtr photo = KXImageMake(bounds, 16, 4);
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x)
            KXImageSetPixel(photo, x, y, (x + y) % 2 ? _KXVec4F {1, 1, 1, 1} : _KXVec4F {0, 0, 0, 1});
    KXCoreFilterBorders borders;
    borders.setInputImage(KXCoreImage::imageFromKXImage(photo).get());
    borders.setBorderImage(framePicture({0, 0, 60, 40}, 2).get());
    for (const auto mode : {kOnGPU, kOnCPU}) {
        const KXImagePtr out = renderImage(borders.outputImage(), mode);
        ASSERT_TRUE(out);
        float worst = 0;
        // A band of 2 in a 60 by 40 picture covers about 10 pixels of this 300 by 200 photo, so
        // starting at 20 keeps clear of the frame and its inner edge.
        for (int y = 20; y < 180; ++y)
            for (int x = 20; x < 280; ++x)
                worst = std::max(worst, std::abs(KXImageGetPixel(out, x, y).x - KXImageGetPixel(photo, x, y).x));
        EXPECT_LT(worst, 2e-3f) << (mode == kOnGPU ? "GPU" : "CPU");
    }
}

// The frame is as wide on every side of a canvas longer than 3:2, in either orientation: the scale of the canvas's
// longer side goes to the picture's axis that lies along it, also where the picture is turned to fit the canvas.
TEST_F(Borders, FrameACanvasEvenlyOnEverySideInEitherOrientation)
{
    const struct {
        // In the first two cases the picture stands the same way as the photo; in the last two it
        // lies across it and has to be turned.
        _KXRect photo;
        _KXRect picture;
    } cases[] = {{{0, 0, 80, 160}, {0, 0, 60, 90}},
                 {{0, 0, 160, 80}, {0, 0, 90, 60}},
                 {{0, 0, 80, 160}, {0, 0, 90, 60}},
                 {{0, 0, 160, 80}, {0, 0, 60, 90}}};
    for (const auto& [photo, picture] : cases) {
        SCOPED_TRACE(KXUtilsFormat("a %d x %d photo, a %d x %d picture", photo.width, photo.height, picture.width,
                                   picture.height));
        const KXImagePtr grey = KXImageMake(photo, 16, 4);
        ASSERT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, 1}, 0, 3));
        KXCoreFilterBorders borders;
        borders.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
        // The reference frame: 200 of 3000 across the short side, 200 of 4500 along the long one.
        borders.setBorderImage(framePicture(picture, 4, {1, 0, 0, 1}).get());
        borders.setOpacity(1);
        for (const auto mode : {kOnGPU, kOnCPU}) {
            const KXImagePtr framed = renderImage(borders.outputImage(), mode);
            ASSERT_TRUE(framed);
            // The limit is half way between the photo's 0.5 and the frame's 1, so a pixel counts
            // when the frame covers more than half of it.
            const auto red = [&](int x, int y) { return KXImageGetPixel(framed, x, y).x > 0.75f; };
            int left = 0;
            // Counts inwards along the middle row and stops at the centre, so it ends even if the
            // whole row is red.
            while (left < photo.width / 2 && red(left, photo.height / 2))
                ++left;
            int top = 0;
            while (top < photo.height / 2 && red(photo.width / 2, top))
                ++top;
            // Without this a missing frame would pass, as 0 equals 0.
            EXPECT_GT(left, 2) << (mode == kOnCPU ? "CPU" : "GPU");
            // Uncorrected, 4 of 60 over 80 pixels is 5.3 and 4 of 90 over 160 is 7.1. Evened out,
            // both are about 5.3, and the tolerance of 1 allows for counting whole pixels.
            EXPECT_NEAR(left, top, 1) << (mode == kOnCPU ? "CPU" : "GPU");
        }
    }
}
