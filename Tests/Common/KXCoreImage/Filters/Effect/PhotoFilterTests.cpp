/*
 * Checks a colour tint that can cover the whole frame or be limited by a line or a circle. The
 * case table renders the gradient types with several blend modes and lists, for each, the geometry
 * and colour settings that have no effect there. The tests after it use flat pictures, on which
 * the tint's strength can be read straight from the red channel, and then check how a blend
 * setting maps to a mode.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

// Which settings are inert follows the gradient type. The second colour counts only in type 2,
// rotation and distance only in the line types 1 and 2, and the radial size only in the circle
// types 3 and 4. The centre is listed as inert in all five cases, and the transition only for the
// whole frame. A case that changes its type needs its list changed with it.
INSTANTIATE_FILTER_TESTS(
    Photo,
    filterCase<KXCoreFilterPhoto>("WholeFrame", {{kKXPhotoSaturationAmount, 0.4f}, {kKXPhotoPolarizeAmount, 0.6f}},
                                  {.translucent = true,
                                   .inertParams = {kKXPhotoColor2, kKXPhotoColor2Amount, kKXPhotoRotationAngle,
                                                   kKXPhotoTransitionAmount, kKXPhotoCenter, kKXPhotoDistance,
                                                   kKXPhotoRadialSize, kKXPhotoRadialDirection}}),
    filterCase<KXCoreFilterPhoto>("TwoColoursAcrossALine",
                                  {{kKXPhotoGradientType, 2},
                                   {kKXPhotoBlendMode, int(kPhotoFilterBlendOverlay)},
                                   {kKXPhotoRotationAngle, 30.0f},
                                   {kKXPhotoDistance, 0.3f},
                                   {kKXPhotoColor1Amount, 0.7f},
                                   {kKXPhotoColor2Amount, 0.5f}},
                                  {.inertParams = {kKXPhotoCenter, kKXPhotoRadialSize, kKXPhotoRadialDirection}}),
    filterCase<KXCoreFilterPhoto>("InsideACircle",
                                  {{kKXPhotoGradientType, 4},
                                   {kKXPhotoRadialDirection, 1},
                                   {kKXPhotoBlendMode, int(kPhotoFilterBlendColor)},
                                   {kKXPhotoColor1Amount, 0.8f},
                                   {kKXPhotoRadialSize, 0.3f}},
                                  {.inertParams = {kKXPhotoColor2, kKXPhotoColor2Amount, kKXPhotoRotationAngle,
                                                   kKXPhotoCenter, kKXPhotoDistance}}),
    filterCase<KXCoreFilterPhoto>("SoftLightFade",
                                  {{kKXPhotoGradientType, 1},
                                   {kKXPhotoBlendMode, int(kPhotoFilterBlendSoftLight)},
                                   {kKXPhotoColor1Amount, 0.9f},
                                   {kKXPhotoTransitionAmount, 0.4f}},
                                  {.inertParams = {kKXPhotoColor2, kKXPhotoColor2Amount, kKXPhotoCenter,
                                                   kKXPhotoRadialSize, kKXPhotoRadialDirection}}),
    filterCase<KXCoreFilterPhoto>("NormalOutsideACircle",
                                  {{kKXPhotoGradientType, 3}, {kKXPhotoBlendMode, int(kPhotoFilterBlendNormal)}},
                                  {.inertParams = {kKXPhotoColor2, kKXPhotoColor2Amount, kKXPhotoRotationAngle,
                                                   kKXPhotoCenter, kKXPhotoDistance, kKXPhotoRadialDirection}}));

using PhotoFilter = RenderTest;

namespace {

/// A grey picture of the given bounds.
KXSharedPtrCpp<KXCoreImage> grayImage(_KXRect bounds, float value)
{
    // The bounds may start anywhere, below zero too, and the float depth keeps the grey exactly as
    // given.
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    KXImageFillColor(pixels, {value, value, value, 1}, 0, 3);
    return KXCoreImage::imageFromKXImage(pixels);
}

} // namespace

// The default mode multiplies, and the expected values fit a blue tint at strength 0.2: red
// becomes 0.5 x (1 - 0.2) = 0.4, while blue is multiplied by 1 and stays at 0.5. The picture
// starts at (10, 20), so the pixel read at (13, 24) lies inside it.
TEST_F(PhotoFilter, TintsTheWholeFrameBlueAtAFifthByDefault)
{
    KXCoreFilterPhoto filter;
    filter.setInputImage(grayImage({10, 20, 8, 8}, 0.5f).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        const _KXVec4F pixel = KXImageGetPixel(result, 13, 24);
        EXPECT_NEAR(pixel.x, 0.4f, 2e-3);
        EXPECT_NEAR(pixel.z, 0.5f, 2e-3);
    }
}

TEST_F(PhotoFilter, PutsColourOneAboveALineThroughTheMiddle)
{
    // An image that starts away from the origin keeps its line in its own middle.
    KXCoreFilterPhoto filter;
    // The rows run from 30 to 129, so the middle is y = 80 and not 50, where a line measured from
    // zero would fall. On white, multiplying by a tint without red leaves red at 1 minus the
    // tint's strength.
    filter.setInputImage(grayImage({-40, 30, 80, 100}, 1).get());
    filter.setGradientType(1);
    filter.setColor1Amount(1);
    filter.setTransitionAmount(0);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 0, 40).x, 0, 2e-3) << "above";
        EXPECT_NEAR(KXImageGetPixel(result, 0, 120).x, 1, 2e-3) << "below";
        // Even at transition 0 the edge is softened from y = 79 to y = 81. The centre of row 79 is
        // at 79.5, a quarter of the way down, so the tint is at 0.75 and red reads 0.25.
        EXPECT_NEAR(KXImageGetPixel(result, 0, 79).x, 0.25f, 2e-3) << "the band is two pixels wide";
    }
    // At distance 1 the line lies on the top edge.
    filter.setDistance(1);
    const KXImagePtr moved = renderImage(filter.outputImage(), kOnCPU);
    // Row 35 was above the line before and would have read 0. With the line at y = 30 it lies
    // below, so the white is untouched.
    EXPECT_NEAR(KXImageGetPixel(moved, 0, 35).x, 1, 2e-3);
}

// A new filter multiplies. The value 9 has no entry in the table, and the lookup must answer with
// the normal mode instead of indexing past the end.
TEST(PhotoFilterModes, FallBackToNormalOutsideTheTable)
{
    KXCoreFilterPhoto filter;
    EXPECT_EQ(filter.blendMode(), kKXBlendModeMultiply);
    filter.setBlendModeType(kPhotoFilterBlendNormal);
    EXPECT_EQ(filter.blendMode(), kKXBlendModeNormal);
    filter.setBlendModeType(PhotoFilterBlendModeType(9));
    EXPECT_EQ(filter.blendMode(), kKXBlendModeNormal);
}
