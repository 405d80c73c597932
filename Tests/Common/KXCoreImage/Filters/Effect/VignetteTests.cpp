/*
 * Checks that the vignette darkens or lightens a picture towards its corners and leaves the centre
 * alone. Sets of parameters go through the shared filter cases first; the tests after them give
 * the filter a flat grey picture, ask it for an output image and render that on the CPU or the
 * GPU, so that a pixel's expected value can be worked out by hand. Settings are made before
 * outputImage is called, and after a change the tests ask for a new output image. The last test
 * renders nothing and reads the published parameters.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterVignette.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFNumber.h"
#include "Tests/Support/FilterTest.h"

#include <cmath>
#include <limits>

namespace {

void fitToTheTestPicture(KXCoreFilterVignette& filter)
{
    filter.setFilteredImageRectAt100({37, -21, 96, 72});
}

// Makes a picture of one grey with four channels of 32 bits, fine enough for the tolerance of 1e-3
// used below. The grey is not multiplied by the alpha: 0.5 at alpha 0.6 is stored as 0.5.
KXSharedPtrCpp<KXCoreImage> grey(_KXRect bounds, float value, float alpha = 1)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    KXImageFillColor(pixels, {value, value, value, alpha}, 0, 3);
    return KXCoreImage::imageFromKXImage(pixels);
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    Vignette,
    filterCase<KXCoreFilterVignette>(
        "Darken", {{kKXVignetteBrightness, -0.8f}, {kKXVignetteCenter, _KXPointF {0.4f, 0.6f}}},
        {.translucent = true, .inertParams = {kKXVignetteHighlights, kKXVignetteFitToCanvas}}, fitToTheTestPicture),
    filterCase<KXCoreFilterVignette>("OverlayRound",
                                     {{kKXVignetteBrightness, 0.6f},
                                      {kKXVignetteBlendMode, 2},
                                      {kKXVignetteRoundness, 0.7f},
                                      {kKXVignetteMidpoint, 0.3f}},
                                     {.inertParams = {kKXVignetteHighlights, kKXVignetteFitToCanvas}},
                                     fitToTheTestPicture),
    filterCase<KXCoreFilterVignette>("RectangleSoftLight",
                                     {{kKXVignetteBrightness, -0.5f},
                                      {kKXVignetteBlendMode, 3},
                                      {kKXVignetteRoundness, -0.6f},
                                      {kKXVignetteFeather, 0.2f}},
                                     {.inertParams = {kKXVignetteHighlights, kKXVignetteFitToCanvas}},
                                     fitToTheTestPicture),
    filterCase<KXCoreFilterVignette>("ProtectHighlights",
                                     {{kKXVignetteBrightness, -0.9f},
                                      {kKXVignetteBlendMode, 4},
                                      {kKXVignetteHighlights, 0.8f},
                                      {kKXVignetteFitToCanvas, true}},
                                     {}, [](KXCoreFilterVignette& filter) {
                                         fitToTheTestPicture(filter);
                                         // The canvas equals the photo's rectangle, so it is the
                                         // crop below that makes fitting to the canvas matter. The
                                         // case lists nothing as inert, so the two settings that
                                         // are inert in the cases above have to show here.
                                         filter.setCanvasRectAt100({37, -21, 96, 72});
                                         KXCoreStackCropInfo crop;
                                         crop.enabled = true;
                                         crop.rect = {45, -10, 70, 50};
                                         crop.angle = 12;
                                         filter.setCropInfo(crop);
                                     }));

using Vignette = RenderTest;

TEST_F(Vignette, DarkensTheCornersAndLeavesTheCentre)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterVignette filter;
        filter.setInputImage(grey({0, 0, 200, 100}, 0.5f, 0.6f).get());
        filter.setFilteredImageRectAt100({0, 0, 200, 100});
        filter.setBrightness(-1);
        // With no feather the centre keeps its 0.5 while the corner takes the whole strength,
        // which brings 0.5 down to 0 at brightness -1.
        filter.setFeather(0);
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 100, 50).x, 0.5f, 1e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 1, 1).x, 0, 1e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 1, 1).w, 0.6f, 1e-3) << "alpha stays";

        // Brightness is still -1, so the mode alone has to switch the effect off.
        filter.setBlendMode(KXCoreFilterVignette::Disabled);
        const KXImagePtr unchanged = renderImage(filter.outputImage(), path);
        EXPECT_NEAR(KXImageGetPixel(unchanged, 1, 1).x, 0.5f, 1e-3);
    }
    KXCoreFilterVignette none;
    // Held in a variable because the check compares pointers: with no brightness set, the filter
    // hands back its input image itself, not a picture that merely looks the same.
    const auto input = grey({0, 0, 8, 8}, 0.5f);
    none.setInputImage(input.get());
    none.setBlendMode(KXCoreFilterVignette::Overlay);
    EXPECT_EQ(none.outputImage().get(), input.get());
}

TEST_F(Vignette, ShapesItsBrightnessInTheHighlightMode)
{
    // A far corner gets the full weight, so the strength shows as it is.
    for (const auto& [brightness, expected] : {std::pair {0.25f, 0.75f}, std::pair {-0.5f, 0.375f}}) {
        // The strength is not applied in proportion: 0.25 takes the grey half way to white, 0.5 to
        // 0.75, while -0.5 takes it only a quarter of the way to black, 0.5 × 0.75 = 0.375.
        KXCoreFilterVignette filter;
        filter.setInputImage(grey({0, 0, 200, 100}, 0.5f).get());
        filter.setFilteredImageRectAt100({0, 0, 200, 100});
        filter.setBrightness(brightness);
        filter.setBlendMode(KXCoreFilterVignette::NormalWithHighlights);
        filter.setFeather(0);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            EXPECT_NEAR(KXImageGetPixel(result, 0, 0).x, expected, 2e-3) << brightness;
        }
    }
}

TEST_F(Vignette, KeepsItsPixelsFiniteForABrightnessOutOfRange)
{
    // A stored or typed brightness beyond its range acts as the nearest end; one that is not finite, as none.
    for (const auto path : {kOnCPU, kOnGPU}) {
        // The highlight mode shapes the brightness before using it, as the test above shows, so a
        // value out of range has to be held in both modes.
        for (const auto mode : {KXCoreFilterVignette::Normal, KXCoreFilterVignette::NormalWithHighlights}) {
            for (const auto& [brightness, actsAs] :
                 {std::pair {2.0f, 1.0f}, std::pair {-3.0f, -1.0f}, std::pair {std::nanf(""), 0.0f},
                  std::pair {-std::numeric_limits<float>::infinity(), 0.0f}}) {
                KXCoreFilterVignette filter;
                filter.setInputImage(grey({0, 0, 64, 32}, 0.5f).get());
                filter.setFilteredImageRectAt100({0, 0, 64, 32});
                filter.setBlendMode(mode);
                filter.setFeather(0.3f);
                filter.setBrightness(brightness);
                const KXImagePtr result = renderImage(filter.outputImage(), path);
                // The same filter is rendered again with the value the first should have acted as,
                // so brightness is all that differs between the two pictures.
                filter.setBrightness(actsAs);
                const KXImagePtr expected = renderImage(filter.outputImage(), path);
                ASSERT_TRUE(result && expected);
                for (const auto& [x, y] :
                     {std::pair {0, 0}, std::pair {5, 3}, std::pair {32, 16}, std::pair {63, 31}}) {
                    const _KXVec4F pixel = KXImageGetPixel(result, x, y);
                    ASSERT_TRUE(std::isfinite(pixel.x) && std::isfinite(pixel.w)) << brightness << " at " << x;
                    EXPECT_NEAR(pixel.x, KXImageGetPixel(expected, x, y).x, 2e-3) << brightness << " mode " << mode;
                }
            }
        }
    }
}

TEST_F(Vignette, FitsItsInputWhenTheStackGivesNoRectangle)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterVignette filter;
        filter.setInputImage(grey({0, 0, 200, 100}, 0.5f).get());
        // No rectangle is set, so the vignette has to take the input's own 200 by 100. The
        // expected pixels are those of the first test, which does set that rectangle.
        filter.setBrightness(-1);
        filter.setFeather(0);
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 100, 50).x, 0.5f, 1e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 1, 1).x, 0, 1e-3);
    }
}

// Every number of the published parameters is a float, the blend mode's too, though the mode is stored as an int; a
// reset to the published defaults still reads as the mode it was.
TEST(VignetteAttributes, PublishTheBlendModesNumbersAsFloats)
{
    KXCoreFilterVignette filter;
    const CFMutableDictionaryPtr attributes = filter.attributes();
    bool found = false;
    for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        if (!CFEqual(entry->get<CFStringRef>(kKXFilterParameterName), kKXVignetteBlendMode))
            continue;
        found = true;
        for (const CFStringRef key : {kKXFilterParameterDefault, kKXFilterParameterMinimum, kKXFilterParameterMaximum})
            EXPECT_TRUE(CFCast<CFNumber>(entry->value(key))->isReal()) << key->toQString().toStdString();
        EXPECT_EQ(CFCast<CFNumber>(entry->value(kKXFilterParameterMaximum))->toInteger(), 4);
    }
    // Without this the test would pass if the blend mode had no entry at all, since the checks in
    // the loop would not run.
    EXPECT_TRUE(found);
    // Overlay is set first so that the reset has something to undo.
    filter.setBlendMode(KXCoreFilterVignette::Overlay);
    ASSERT_OK(filter.resetParameters());
    EXPECT_EQ(filter.blendMode(), KXCoreFilterVignette::Normal);
    EXPECT_TRUE(filter.isDefault());
}
