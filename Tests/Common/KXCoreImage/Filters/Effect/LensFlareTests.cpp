/*
 * Checks the lens flare and its sun spot style for agreement with set parameters, for range and
 * for finite numbers. Two tests render through the filter's output image or call the CPU drawing
 * directly on small flat pictures, where single pixels can be placed exactly against the sun. Sun
 * positions are fractions of the picture and may lie outside it. The last test compares two direct
 * CPU drawings, one with a cancelled progress and one with none.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensFlare.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/TestPictures.h"

#include <cmath>

namespace {

const std::vector<CFStringRef> kLobesBeyondTheCount {kKXLensFlareAmount2, kKXLensFlareAmount3, kKXLensFlareAmount4};

} // namespace

INSTANTIATE_FILTER_TESTS(LensFlare,
                         filterCase<KXCoreFilterLensFlare>("Flare", {{kKXLensFlareIntensity, 0.6f}},
                                                           {.tolerance = 0.01f,
                                                            .outliers = 0.01f,
                                                            .inertParams = {kKXLensFlareAmount1, kKXLensFlareAmount2,
                                                                            kKXLensFlareAmount3, kKXLensFlareAmount4}}),
                         filterCase<KXCoreFilterLensFlare>(
                             "SunSpot", {{kKXLensFlareStyle, 0}, {kKXLensFlareSunPosition, _KXVec2F {0.4f, 0.5f}}},
                             {.tolerance = 0.01f,
                              .outliers = 0.01f,
                              .inertParams
                              = {kKXLensFlareAmount2, kKXLensFlareAmount3, kKXLensFlareAmount4, kKXLensFlareShowRings,
                                 kKXLensFlareShowEffectOnly, kKXLensFlareCameraPosition, kKXLensFlareEffectSize}}));

using LensFlare = RenderTest;

TEST_F(LensFlare, StaysWithinTheRangeAndShowsTheEffectAloneOnBlack)
{
    const KXImagePtr black = KXImageMake({0, 0, 120, 80}, 32, 4);
    // With a black photo and the effect shown alone, any light in the result comes from the flare.
    KXImageFillColor(black, {0, 0, 0, 1}, 0, 3);
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterLensFlare filter;
        filter.setInputImage(KXCoreImage::imageFromKXImage(black).get());
        filter.setShowEffectOnly(true);
        // The whole photo is dark, so the fade is held at 0 to keep the brightness check below
        // independent of it.
        filter.setShadowFadeAmount(0);
        filter.setIntensity(1);
        const KXImagePtr flare = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(flare);
        float brightest = 0;
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 120; ++x) {
                const _KXVec4F p = KXImageGetPixel(flare, x, y);
                // The picture is 32-bit and could hold values outside 0 to 1, so the range has to
                // be tested. A not-a-number fails here too, because comparisons with it are false.
                ASSERT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1 && p.z >= 0 && p.z <= 1);
                // The sum of three channels can reach 3, so the 0.5 asked for below is passed by a
                // single strong channel or by about 0.17 in each.
                brightest = std::max(brightest, p.x + p.y + p.z);
            }
        }
        EXPECT_GT(brightest, 0.5f) << "the elements show on black";
        // The filter is reused, so the settings made above stay in force and just the style and
        // the sun change.
        filter.setStyle(kKXLensFlareStyleSunSpot);
        filter.setSunPosition({0.5f, 0.5f});
        const KXImagePtr spot = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(spot);
        // On 120 by 80 pixels the sun at (0.5, 0.5) falls at (60, 40), the corner of this pixel,
        // so the distance to it is next to nothing.
        EXPECT_TRUE(std::isfinite(KXImageGetPixel(spot, 60, 40).x)) << "at the sun itself";
    }
}

// A pixel exactly one image size from the sun, where the sun spot's divisor reaches 0, is drawn like its neighbours:
// its terms of both signs would otherwise add infinities into no number.
TEST_F(LensFlare, APixelAtTheSunSpotsUnitDistanceIsANumber)
{
    // The odd size matters: the middle pixel's centre is 1.5 / 3 = 0.5 exactly, whereas an even
    // width has no pixel centre there.
    const KXImagePtr grey = KXImageMake({0, 0, 3, 3}, 32, 4);
    KXImageFillColor(grey, {0.2f, 0.2f, 0.2f, 1}, 0, 3);
    KXCoreFilterLensFlare filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    filter.setStyle(kKXLensFlareStyleSunSpot);
    // The centre pixel lies at (0.5, 0.5) of the picture, the sun a whole width to its left.
    filter.setSunPosition({-0.5f, 0.5f});
    const KXImagePtr destination = KXImageMake({0, 0, 3, 3}, 32, 4);
    // The CPU drawing is called directly with the whole picture as its rectangle, so the middle
    // pixel is certain to be drawn by that path.
    ASSERT_OK(filter.applyToCPUImage(destination, {0, 0, 3, 3}, nullptr));
    const _KXVec4F centre = KXImageGetPixel(destination, 1, 1);
    EXPECT_TRUE(std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z));
}

// The flare is drawn whole whatever its progress says: the CPU path doesn't consult it.
TEST_F(LensFlare, TheCPUDrawsTheFlareWithoutConsultingItsProgress)
{
    const KXImagePtr grey = KXImageMake({0, 0, 4, 4}, 16, 4);
    KXImageFillColor(grey, {0.2f, 0.2f, 0.2f, 1}, 0, 3);
    KXCoreFilterLensFlare filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    const auto cancelled = KXProgressCreate();
    // The progress is cancelled before drawing begins, so code that looked at it at any point
    // would find it cancelled.
    KXProgressSetCancel(cancelled.get());
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 16, 4);
    const KXImagePtr expected = KXImageMake({0, 0, 4, 4}, 16, 4);
    // The call must also report success: a cancelled progress is not turned into an error.
    ASSERT_OK(filter.applyToCPUImage(destination, {0, 0, 4, 4}, cancelled.get()));
    ASSERT_OK(filter.applyToCPUImage(expected, {0, 0, 4, 4}, nullptr));
    // The tolerance is 0, so the two drawings must be equal to the last bit of their 16-bit
    // pixels. A flare that stopped part of the way would differ from the one drawn without a
    // progress.
    EXPECT_TRUE(picturesMatch(destination, expected, 0));
}
