/*
 * Checks the lens blur at three levels: the whole filter on pictures, the aperture table behind
 * it, and the second pass that mixes the blurred picture with the sharp one. The picture tests
 * place a bright dot on a dark ground, or a flat mask over the photo, so that a few pixels tell
 * how far the blur reached. The table test works on the blur object directly, which it creates,
 * initialises, reads and releases in that order. Most of the rendering tests run on both the CPU
 * and the GPU path with the same expectations.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlurPass1.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlurPass2.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

// Handed to the Masked case, which asks for two inputs so that index 1 exists. The first input
// stays the photo.
void useSecondAsMask(KXCoreFilterLensBlur& filter)
{
    filter.setMaskImage(filter.inputImageAtIndex(1));
}

// The fill runs to planes - 1, so a mask made with planes = 1 has just its plane 0 written.
KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, _KXVec4F color, int planes = 4)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, planes);
    KXImageFillColor(pixels, color, 0, planes - 1);
    return KXCoreImage::imageFromKXImage(pixels);
}

/// A dark picture with one bright dot in its middle.
KXImagePtr dot(_KXRect bounds, _KXPoint at)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    KXImageFillColor(pixels, {0.1f, 0.1f, 0.1f, 1}, 0, 3);
    // The dot is a block of 3 by 3 pixels, so its centre must lie at least one pixel inside the
    // bounds. At (48, 48) it covers 47 to 49 both ways.
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            KXImageSetPixel(pixels, at.x + x, at.y + y, {1, 1, 1, 1});
    return pixels;
}

} // namespace

// The two cases take curvature, optic quality, brightness and contrast with opposite signs, so
// both directions of each are drawn. They also differ in whether the aperture has an even or an
// odd number of sides, 6 or 5.
INSTANTIATE_FILTER_TESTS(
    LensBlur,
    filterCase<KXCoreFilterLensBlur>("Whole",
                                     {{kKXLensBlurRadius, 12.0f},
                                      {kKXLensBlurSides, 6},
                                      {kKXLensBlurCurvature, 0.2f},
                                      {kKXLensBlurOpticQuality, 0.5f},
                                      {kKXLensBlurBlooming, 2.0f},
                                      {kKXLensBlurBrightness, 0.2f},
                                      {kKXLensBlurContrast, 0.3f}},
                                     {.tolerance = 0.01f, .outliers = 0.01f, .inertParams = {kKXLensBlurGrainAmount}}),
    filterCase<KXCoreFilterLensBlur>(
        "Masked",
        {{kKXLensBlurRadius, 20.0f},
         {kKXLensBlurSides, 5},
         {kKXLensBlurCurvature, -0.4f},
         {kKXLensBlurOpticQuality, -0.5f},
         {kKXLensBlurBlooming, 6.0f},
         {kKXLensBlurBrightness, -0.2f},
         {kKXLensBlurContrast, -0.3f}},
        {.inputs = 2, .tolerance = 0.01f, .outliers = 0.02f, .inertParams = {kKXLensBlurGrainAmount}},
        useSecondAsMask));

using LensBlur = RenderTest;

TEST_F(LensBlur, SpreadsABrightDotIntoADiscAndKeepsTheRestDark)
{
    const _KXRect bounds {0, 0, 96, 96};
    const KXImagePtr pixels = dot(bounds, {48, 48});
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterLensBlur filter;
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        filter.setRadius(15);
        filter.setCurvature(1);
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // At scale 1/2 the disc's radius is 7.5 reduced pixels, 15 of the photo: bright inside, dark well outside.
        const float centre = KXImageGetPixel(result, 48, 48).x;
        const float inside = KXImageGetPixel(result, 48 + 9, 48).x;
        // The dot ends at 49 and the disc reaches 15 pixels further, to about 64. The pixel at 48
        // + 24 = 72 is past that and must keep the background's 0.1, while the one at 57 is well
        // inside.
        const float outside = KXImageGetPixel(result, 48 + 24, 48).x;
        EXPECT_LT(centre, 0.99f) << "spread, " << path;
        EXPECT_GT(inside, 0.3f) << "the bloom reaches across the disc, " << path;
        EXPECT_NEAR(outside, 0.1f, 0.01f) << path;
        EXPECT_NEAR(KXImageGetPixel(result, 48, 48).w, 1, 1e-3);
        // A disc: as far on the diagonal as across.
        EXPECT_NEAR(KXImageGetPixel(result, 48 + 6, 48 + 6).x, KXImageGetPixel(result, 48 + 8, 48).x, 0.15f);
    }
}

TEST_F(LensBlur, AMaskOfZeroLeavesThePhotoSharp)
{
    const _KXRect bounds {0, 0, 64, 64};
    const KXImagePtr pixels = makeTestPicture(bounds);
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterLensBlur filter;
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        // The mask has a single plane holding 0 everywhere, which asks for no blur at any pixel.
        filter.setMaskImage(flat(bounds, {0, 0, 0, 1}, 1).get());
        // Brightness is raised on purpose: where the mask is 0 the result must equal the photo, so
        // any share of the brightened blur that got through would show.
        filter.setBrightness(0.5f);
        filter.setGrainAmount(0.5f);
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        for (const auto& [x, y] : {std::pair {3, 5}, std::pair {32, 32}, std::pair {60, 50}}) {
            const _KXVec4F expected = KXImageGetPixel(pixels, x, y);
            const _KXVec4F got = KXImageGetPixel(result, x, y);
            EXPECT_NEAR(got.x, expected.x, 2e-3) << x << "," << y << " " << path;
            EXPECT_NEAR(got.y, expected.y, 2e-3) << x << "," << y << " " << path;
        }
    }
}

TEST_F(LensBlur, ASecondBuildBlursThePhotoNotTheBlur)
{
    const _KXRect bounds {0, 0, 48, 48};
    KXCoreFilterLensBlur filter;
    // The picture and the image around it are temporaries that end with this statement, so the
    // builds below rely on the filter and the image holding their own references.
    filter.setInputImage(KXCoreImage::imageFromKXImage(dot(bounds, {24, 24}).get()).get());
    // A second build that started from the first one's result would brighten the picture twice and
    // spread the dot further, which the tolerance of 1e-4 would not let pass.
    filter.setBrightness(0.3f);
    const KXImagePtr first = renderImage(filter.outputImage(), kOnCPU);
    const KXImagePtr second = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(picturesMatch(second.get(), first, 1e-4f));
}

TEST(LensBlurTable, WorksSmallerForLargerRadiiAndRebuildsOnlyForItsKey)
{
    KXCoreFilterLensBlur filter;
    // The work is done at 1/2, 1/3 or 1/4 of the photo's size. Radius 100 gives the same scale as
    // 35, so among these radii 1/4 is the smallest.
    for (const auto& [radius, scale] :
         {std::pair {15.0f, 0.5f}, std::pair {25.0f, 1 / 3.0f}, std::pair {35.0f, 0.25f}, std::pair {100.0f, 0.25f}}) {
        filter.setRadius(radius);
        EXPECT_FLOAT_EQ(filter.scale(), scale) << radius;
    }
    filter.setRadius(1e9f);
    // The 25 is in reduced pixels and agrees with a radius of 100 at scale 1/4.
    EXPECT_FLOAT_EQ(filter.effectiveRadius(), 25) << "a radius from an archive is held to its range";

    // The table's slices are discs that grow with the mask, none wider than the table.
    __KXEffectsLensBlur* blur = KXEffectsLensBlurCreate(1);
    // The table is made for radius 6, and the side count of 1000 is far out of range so that the
    // limit shows.
    ASSERT_OK(KXEffectsLensBlurInit(blur, 6, 1000, 1, 0, 0));
    EXPECT_EQ(blur->sides, 11) << "sides are held to 3 to 11";
    const float* table = nullptr;
    int n = 0, w = 0, d = 0;
    ASSERT_OK(KXEffectsLensBlurGetBlurTable(blur, &table, &n, &w, &d));
    EXPECT_EQ(n, 6);
    // A radius of 6 needs 6 cells on either side of the centre cell, 2 * 6 + 1 = 13.
    EXPECT_EQ(w, 13);
    // Slices follow one another, each 13 rows of 13 cells, and x and y count from the disc's
    // centre, from -6 to 6. The centre of slice 0, at(0, 0, 0), is cell 6 * 13 + 6 = 84.
    const auto at = [&](int z, int x, int y) { return table[(size_t(z) * 13 + size_t(y + 6)) * 13 + size_t(x + 6)]; };
    EXPECT_GT(at(d - 1, 5, 0), 0);
    EXPECT_EQ(at(d - 1, 6, 6), 0) << "the corner lies outside the disc";
    EXPECT_EQ(at(0, 3, 0), 0) << "the first slice is small";
    EXPECT_GT(at(0, 0, 0), 0);
    // The mask value picks the slice: 1 takes the last and widest, 0 the first and smallest.
    EXPECT_EQ(KXEffectsLensBlurSlice(blur, 1), d - 1);
    EXPECT_EQ(KXEffectsLensBlurSlice(blur, 0), 0);
    // The table was borrowed through a pointer and is not freed here, so the reads above come
    // before the release.
    KXEffectsLensBlurRelease(blur);
}

TEST_F(LensBlur, PassTwoMixesInFullFromAFewPercentOfMask)
{
    const _KXRect bounds {0, 0, 4, 1};
    const KXImagePtr mask = KXImageMake(bounds, 32, 1);
    // The expected results fit a weight of 25.5 times the mask, held at 1: 0.02 gives 0.51, 0.04
    // gives 1.02 and so 1, and 0.5 is far past full.
    const float levels[] = {0, 0.02f, 0.04f, 0.5f};
    for (int x = 0; x < 4; ++x)
        KXImageSetPixel(mask, x, 0, {levels[x], 0, 0, 1});
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterLensBlurPass2 pass;
        // White over black makes the red channel equal to the mixing weight. The blurred image's
        // alpha of 0.5 differs from the sharp one's 1, so the alpha check below tells which of the
        // two was kept.
        pass.setBlurrredImage(flat(bounds, {1, 1, 1, 0.5f}).get());
        pass.setOriginalImage(flat(bounds, {0, 0, 0, 1}).get());
        pass.setMaskImage(KXCoreImage::imageFromKXImage(mask).get());
        const KXImagePtr result = renderImage(pass.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 0, 0).x, 0, 2e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 1, 0).x, 0.51f, 3e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 2, 0).x, 1, 2e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 3, 0).x, 1, 2e-3);
        EXPECT_NEAR(KXImageGetPixel(result, 3, 0).w, 1, 2e-3) << "the sharp image's alpha, on both paths";
    }
}

// A float photo may hold colours below 0 and a float mask values above 1: the gather reads the first as 0 and the
// second as the whole aperture, so no colour raised to a power becomes not-a-number and no mask reaches past the
// aperture table, on either path.
TEST_F(LensBlur, ColoursBelowZeroAndAMaskAboveOneBlurToFinitePixels)
{
    const _KXRect bounds {0, 0, 48, 48};
    const KXImagePtr pixels = dot(bounds, {24, 24});
    // The first 12 columns hold the negative colours, and the dot in the middle stays as it was.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 12; ++x)
            KXImageSetPixel(pixels, x, y, {-0.5f, 0.2f, -2.0f, 1});
    std::vector<KXImagePtr> drawn;
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterLensBlur filter;
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        filter.setMaskImage(flat(bounds, {3, 3, 3, 1}, 1).get());
        filter.setRadius(10);
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // Every channel of every pixel is tested, because one bad value in the gather can land
        // some distance from the pixel that caused it.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_TRUE(std::isfinite(KXImageGetPixel(result, x, y)[c])) << x << "," << y << " " << path;
        drawn.push_back(result);
    }
    // The loop ran the CPU first, so drawn[0] is its picture and drawn[1] the GPU's. Both exist
    // here, since a failed assertion would have ended the test.
    EXPECT_TRUE(picturesMatch(drawn[0], drawn[1], 0.01f, 0.02f));
}
