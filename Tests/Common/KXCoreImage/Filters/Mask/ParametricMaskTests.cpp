/*
 * Checks the masks that are computed from pixel values: luma or alpha, closeness to an anchor
 * colour, clipping warnings and a two-level mask. Solid pictures go in, so the expected output can
 * be worked out by hand for one pixel. Most tests render lazily through firstPixel on both paths,
 * while the error cases call applyToCPUImage or transparencyMask directly to see the returned
 * code. The binary mask is tested on the CPU alone.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterClippingMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterColorRangeMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterLuminosityMask.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <limits>

namespace {

// The default depth of 32 bits holds fractions such as 3/255 + 1/4096 that a lower depth would
// round away; tests about depth pass their own.
KXSharedPtrCpp<KXCoreImage> solid(_KXRect bounds, _KXVec4F color, int planes = 4, int depth = 32)
{
    const KXImagePtr pixels = KXImageMake(bounds, depth, planes);
    KXImageFillColor(pixels, color, 0, planes - 1);
    return KXCoreImage::imageFromKXImage(pixels);
}

/// The first pixel's colour of a render; a failed render fails the test there.
_KXVec4F firstPixel(const KXSharedPtrCpp<KXCoreImage>& image, KXCorePixelJob::RenderMode path)
{
    const KXImagePtr pixels = renderImage(image, path);
    // Samples one pixel in from the corner, counted from the render's own bounds because these
    // need not start at zero. A null render yields a zero colour instead of a crash.
    return pixels ? KXImageGetPixel(pixels, KXImageGetBounds(pixels).x + 1, KXImageGetBounds(pixels).y + 1)
                  : _KXVec4F {};
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    ParametricMasks, filterCase<KXCoreFilterLuminosityMask>("Luminosity", {}, {.translucent = true}),
    filterCase<KXCoreFilterLuminosityMask>("Transparency", {{kKXLuminosityMaskUseTransparency, true}},
                                           {.translucent = true}),
    filterCase<KXCoreFilterColorRangeMask>("ColorRange",
                                           {{kKXColorRangeMaskTolerance, 0.3f},
                                            {kKXColorRangeMaskAnchorColor, _KXVec3F {0.6f, 0.4f, 0.3f}}},
                                           {.inputs = 2}),
    filterCase<KXCoreFilterClippingMask>("Clipping", {}, {.translucent = true}),
    filterCase<KXCoreFilterBinaryMask>("Binary", {}, {.planes = 1, .gpu = false}));

using ParametricMask = RenderTest;

TEST_F(ParametricMask, TakesLumaOrAlpha)
{
    // Pure red has a luma of 0.299 and the alpha is 0.5, so the two modes give clearly different
    // levels. It also shows that luma is not multiplied by alpha, which would give about 0.15.
    const auto red = solid({0, 0, 4, 4}, {1, 0, 0, 0.5f});
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterLuminosityMask filter;
        filter.setInputImage(red.get());
        EXPECT_NEAR(firstPixel(filter.outputImage(), path).x, 0.299f, 2e-3);
        // The same filter is switched after a render, so the next output must follow the new
        // setting and not repeat the earlier result.
        filter.setUseTransparency(true);
        EXPECT_NEAR(firstPixel(filter.outputImage(), path).x, 0.5f, 2e-3);
    }
    const KXImagePtr rgb16 = KXImageMake({0, 0, 4, 4}, 16, 3);
    const KXImagePtr one = KXImageMake({0, 0, 4, 4}, 16, 1);
    ASSERT_OK(KXCoreFilterLuminosityMask::transparencyMask(rgb16, {0, 0, 4, 4}, one));
    // A source of three planes has no alpha and counts as opaque, hence the full 16-bit level
    // whatever its colours are.
    EXPECT_EQ(*one->pixel<uint16_t>(2, 2), 65535);
    const KXImagePtr three = KXImageMake({0, 0, 4, 4}, 16, 3);
    EXPECT_EQ(KXCoreFilterLuminosityMask::transparencyMask(rgb16, {0, 0, 4, 4}, three), kKXErrBadData);
    // Without a source or a destination there is nothing to read or write.
    EXPECT_EQ(KXCoreFilterLuminosityMask::transparencyMask(nullptr, {0, 0, 4, 4}, one), kKXErrBadData);
    EXPECT_EQ(KXCoreFilterLuminosityMask::transparencyMask(rgb16, {0, 0, 4, 4}, nullptr), kKXErrBadData);
    // Here a missing input is reported as bad data, whereas the colour range and binary masks
    // below answer with kKXErrNoObject.
    EXPECT_EQ(KXCoreFilterLuminosityMask().applyToCPUImage(one, {0, 0, 4, 4}, nullptr), kKXErrBadData);
    KXCoreFilterLuminosityMask alpha;
    alpha.setInputImage(red.get());
    alpha.setUseTransparency(true);
    EXPECT_EQ(alpha.applyToCPUImage(three, {0, 0, 4, 4}, nullptr), kKXErrBadData) << "a mask has one plane";
}

TEST_F(ParametricMask, KeepsTheColoursNearTheAnchor)
{
    // The window stays centred on the tolerance: 0.4 gives 0.4 ± 0.1. Near zero it narrows instead
    // of shifting, so 0.05 gives 0.05 ± 0.05 and the low end does not fall below 0. The pair
    // comparison is exact, so the ends must be the very floats 0.3f and 0.5f.
    EXPECT_EQ(KXCoreFilterColorRangeMask::toleranceMinMax(0.4f), (std::pair {0.3f, 0.5f}));
    const auto [low, high] = KXCoreFilterColorRangeMask::toleranceMinMax(0.05f);
    EXPECT_FLOAT_EQ(low, 0);
    EXPECT_FLOAT_EQ(high, 0.1f);
    EXPECT_EQ(KXCoreFilterColorRangeMask::toleranceMinMax(std::numeric_limits<float>::quiet_NaN()),
              (std::pair {0.3f, 0.5f}));

    const _KXVec3F anchor {0.8f, 0.5f, 0.3f};
    // The mask is 0.8 and not 1 so that the result shows a product of mask and weight: at the
    // anchor itself the weight is 1 and 0.8 remains.
    const auto mask = solid({0, 0, 4, 4}, {0.8f, 0.8f, 0.8f, 1}, 1, 16);
    struct Case {
        _KXVec4F color;
        float expected;
    };
    // Grey of the anchor's luma lies twice the anchor's chroma away: Cb −0.1506 and Cr 0.1663 give d = 0.4487, three
    // quarters into the window of 0.3 to 0.5; a saturated blue lies beyond it.
    const double s = (0.4487 - 0.3) / 0.2;
    // The grey's weight falls along a smooth step: s = 0.7435, s * s * (3 - 2 * s) = 0.836, so the
    // mask keeps 0.8 * 0.164 = 0.131. A linear fall would give 0.205, far outside the allowed
    // 2e-3.
    const Case cases[] = {{{0.8f, 0.5f, 0.3f, 1}, 0.8f},
                          {{0.5669f, 0.5669f, 0.5669f, 1}, float(0.8 * (1 - s * s * (3 - 2 * s)))},
                          {{0, 0, 1, 1}, 0}};
    for (const Case& c : cases) {
        for (const auto path : {kOnCPU, kOnGPU}) {
            // The tolerance is left unset for the first check, which therefore covers the default
            // of 0.4.
            KXCoreFilterColorRangeMask filter;
            filter.setColorImage(solid({0, 0, 4, 4}, c.color).get());
            filter.setMaskImage(mask.get());
            filter.setAnchorColor(anchor);
            EXPECT_NEAR(firstPixel(filter.outputImage(), path).x, c.expected, 2e-3);
            // A tolerance that is not a number (a damaged archive) weighs with the default window of 0.3 to 0.5,
            // where a window of NaN would give a mask of NaN.
            filter.setTolerance(std::numeric_limits<float>::quiet_NaN());
            EXPECT_NEAR(firstPixel(filter.outputImage(), path).x, c.expected, 2e-3);
        }
    }

    KXCoreFilterColorRangeMask filter;
    filter.setColorImage(solid({0, 0, 4, 4}, {0, 0, 0, 1}).get());
    filter.setMaskImage(mask.get());
    filter.setTolerance(1);
    // At full tolerance the filter hands back the mask image itself, the same pointer, with no job
    // in between, even though the colour image is black.
    EXPECT_EQ(filter.outputImage().get(), mask.get());
    filter.setTolerance(0);
    // At the other end the window closes to zero width, and black gets no weight here.
    EXPECT_NEAR(firstPixel(filter.outputImage(), kOnCPU).x, 0, 1e-6);

    // A mask alone is not enough: with no colour image there is nothing to measure distances in,
    // and the direct call says so.
    KXCoreFilterColorRangeMask alone;
    alone.setMaskImage(mask.get());
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 16, 1);
    EXPECT_EQ(alone.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXErrNoObject);
}

TEST_F(ParametricMask, WarnsOfClippedShadowsAndHighlights)
{
    struct Case {
        float grey;
        _KXVec3F expected;
    };
    // About 0.00024, a sixteenth of an 8-bit step, so the cases sit just either side of the limits
    // at 3/255 and 254/255.
    const float step = 1 / 4096.0f;
    // Greys between the limits pass unchanged. Below the lower one the pixel turns blue, above the
    // upper one red, and the alpha of 0.7 survives in both cases.
    const Case cases[] = {{3 / 255.0f + step, {3 / 255.0f + step, 3 / 255.0f + step, 3 / 255.0f + step}},
                          {3 / 255.0f - step, {0, 0, 1}},
                          {254 / 255.0f - step, {254 / 255.0f - step, 254 / 255.0f - step, 254 / 255.0f - step}},
                          {1, {1, 0, 0}},
                          {0, {0, 0, 1}}};
    for (const Case& c : cases) {
        for (const auto path : {kOnCPU, kOnGPU}) {
            KXCoreFilterClippingMask filter;
            filter.setInputImage(solid({0, 0, 4, 4}, {c.grey, c.grey, c.grey, 0.7f}).get());
            const _KXVec4F pixel = firstPixel(filter.outputImage(), path);
            EXPECT_NEAR(pixel.x, c.expected.x, 1e-3) << c.grey;
            EXPECT_NEAR(pixel.z, c.expected.z, 1e-3) << c.grey;
            EXPECT_NEAR(pixel.w, 0.7f, 1e-3);
        }
    }
}

// A mask of another depth than the destination keeps its level: 0.8 of a float mask is 0.8 of a 16-bit destination,
// not a raw 0.8 of 65535.
TEST_F(ParametricMask, AColourRangeKeepsTheMasksLevelInADestinationOfAnotherDepth)
{
    const _KXVec3F anchor {0.8f, 0.5f, 0.3f};
    for (const auto& [maskDepth, destinationDepth] : {std::pair {32, 16}, std::pair {32, 8}, std::pair {16, 32}}) {
        KXCoreFilterColorRangeMask filter;
        // The colour equals the anchor, so the weight is 1 and the output depends on nothing but
        // the conversion of the mask's level. For the 8-bit destination that is 0.8 * 255 = 204.
        filter.setColorImage(solid({0, 0, 4, 4}, {anchor.x, anchor.y, anchor.z, 1}).get());
        filter.setMaskImage(solid({0, 0, 4, 4}, {0.8f, 0.8f, 0.8f, 1}, 1, maskDepth).get());
        filter.setAnchorColor(anchor);
        const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, destinationDepth, 1);
        ASSERT_EQ(filter.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXNoError);
        // One 8-bit step of slack is enough for the coarsest destination and still far too small
        // to hide a level written in the wrong scale.
        EXPECT_NEAR(KXImageGetPixel(destination, 2, 2).x, 0.8f, 1.0f / 255)
            << maskDepth << " into " << destinationDepth;
    }
}

TEST_F(ParametricMask, ReducesAMaskToTwoLevelsOnTheCPU)
{
    KXCoreFilterBinaryMask filter;
    // 0.6 is stored as 153 of 255 and must come out as full white.
    filter.setInputImage(solid({0, 0, 4, 4}, {0.6f, 0, 0, 1}, 1, 8).get());
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    EXPECT_FALSE(KXCoreImageUtils::imageCanUseGPU(image));
    EXPECT_NEAR(firstPixel(image, kOnCPU).x, 1, 1e-6);
    // Without an input the call must fail before it writes: the 77 placed in the destination has
    // to be there afterwards.
    KXCoreFilterBinaryMask empty;
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 8, 1);
    *destination->pixel<uint8_t>(1, 1) = 77;
    EXPECT_EQ(empty.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXErrNoObject);
    EXPECT_EQ(*destination->pixel<uint8_t>(1, 1), 77);
}
