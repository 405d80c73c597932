/*
 * Tests the geometry filters: scaling, cropping, matrix transforms, rotation, perspective, two
 * kinds of keystone, and barrel distortion, with a few checks on the watermark, borders and
 * gallery wings. A table first feeds parameter sets to the shared filter tests; the tests after it
 * check extents, point and rectangle mappings, sampler settings and error codes, often without
 * rendering. Where pixels matter, most tests render on the CPU and the GPU and hold both to the
 * same expectation. Mappings are checked by sending points forward and back, and against reference
 * values worked out by hand, by the imaging library or by OpenCV. The helpers in the unnamed
 * namespaces turn a null output or a mismatch into a readable failure.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBarrelDistortion.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBorders.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterGalleryWrapWings.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterKeystone.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterParametricKeystone.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterPerspectiveTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterWatermark.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Common/KXCoreImage/Vulkan/KXVKVertexData.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <functional>
#include <numbers>
#include <opencv2/imgproc.hpp>

namespace {

/// Even, so that half of it lies on whole pixels.
constexpr _KXRect kEvenBounds {36, -20, 96, 72};

// QMatrix4x4 multiplies each step on the right, so the last call acts first on a point: (80, 10)
// goes to the origin, is stretched, turned by 20 degrees, then moved to (60, 10). Thus (80, 10)
// lands on (60, 10) whatever the turn and stretch. Changing the order of the calls gives another
// map.
QMatrix4x4 turnedAndStretched()
{
    QMatrix4x4 matrix;
    matrix.translate(60, 10);
    matrix.rotate(20, 0, 0, 1);
    matrix.scale(1.3f, 0.8f);
    matrix.translate(-80, -10);
    return matrix;
}

// Writes the x and y entries of the bottom row, which the affine steps leave at zero, so that the
// divisor varies over the picture. At (80, 10) it is 0.12 - 0.01 + 1 = 1.11, and the point lands
// near (54.05, 9.01) instead of (60, 10).
QMatrix4x4 projective()
{
    QMatrix4x4 matrix = turnedAndStretched();
    matrix(3, 0) = 0.0015f;
    matrix(3, 1) = -0.001f;
    return matrix;
}

// Run on a filter after its table parameters are set, since the border settings are reached
// through setters here. The colour has a different value in red, green and blue, so swapped
// channels show, and an alpha below 1, so the border's own transparency is tested too.
template <class Filter>
void paintsABorder(Filter& filter)
{
    filter.setHasCustomBorderColor(true);
    filter.setCustomBorderColor({0.25f, 0.5f, 0.75f, 0.5f});
}

// A hook like the one above, for the switch that divides the colour by alpha after sampling. It is
// a template so that the table can name it for a given filter class.
template <class Filter>
void unpremultiplies(Filter& filter)
{
    filter.setRemoveAlphaPremultiply(true);
}

// For tests that need an input mainly for its extent; those that compare pixels mostly keep the
// picture itself at hand.
KXSharedPtrCpp<KXCoreImage> pictureAt(_KXRect bounds)
{
    return makeTestImage(bounds);
}

// A null output comes back as an empty rectangle, so a missing picture fails a comparison instead
// of crashing the test. The price is that a caller can't tell a null output from one with an empty
// extent.
_KXRectF extentOf(KXCoreFilter& filter)
{
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    return image ? image->extent() : _KXRectF {};
}

// Compares with a tolerance because extents come from float arithmetic. A failure prints both
// rectangles and lets the test go on.
void expectRect(_KXRectF actual, _KXRectF expected, float tolerance = 1e-3f)
{
    EXPECT_TRUE(KXRectFEqual2(actual, expected, tolerance))
        << testing::PrintToString(actual) << " is not " << testing::PrintToString(expected);
}

} // namespace

// Each row names a filter, a case, its parameters, and options such as the bounds or a wider
// tolerance. The cases that sample between pixels get a tolerance of their own, while the crop,
// which moves no pixel, keeps the default.
INSTANTIATE_FILTER_TESTS(
    Geometry,
    // The scale's minimum gives an empty picture, which can't be rendered; the tests below vary the scale.
    filterCase<KXCoreFilterBilinearScaleTransform>("ScaleHalf", {{kKXBilinearScale, 0.5f}},
                                                   {.bounds = kEvenBounds, .inertParams = {kKXBilinearScale}}),
    filterCase<KXCoreFilterBilinearScaleTransform>("ScaleUneven", {{kKXBilinearScale, 0.37f}},
                                                   {.tolerance = 0.01f, .inertParams = {kKXBilinearScale}}),
    filterCase<KXCoreFilterBilinearScaleTransform>("ScaleDouble", {{kKXBilinearScale, 2.0f}},
                                                   {.tolerance = 0.005f, .inertParams = {kKXBilinearScale}}),
    filterCase<KXCoreFilterCrop>("Crop", {{kKXCropRect, _KXRectF {50.5f, -10.2f, 60, 40}}}),
    filterCase<KXCoreFilterAffineTransform>("AffineTurned", {{kKXAffineTransformMatrix, turnedAndStretched()}},
                                            {.tolerance = 0.01f}),
    filterCase<KXCoreFilterAffineTransform>("AffineInPlace",
                                            {{kKXAffineTransformMatrix, turnedAndStretched()},
                                             {kKXAffineTransformInPlace, true}},
                                            {.tolerance = 0.01f}),
    filterCase<KXCoreFilterTransform>("TransformProjective", {{kKXTransformMatrix, projective()}},
                                      {.tolerance = 0.01f}),
    // What the kernels do after sampling, which no archive holds: the custom colour beyond the input, and the
    // colour divided by alpha.
    filterCase<KXCoreFilterAffineTransform>("AffineCustomBorder",
                                            {{kKXAffineTransformMatrix, turnedAndStretched()},
                                             {kKXAffineTransformInPlace, true}},
                                            {.tolerance = 0.01f}, paintsABorder<KXCoreFilterAffineTransform>),
    // Where a sample is all but transparent, the colour divided by its alpha is as near 1 as 0 on either path.
    filterCase<KXCoreFilterAffineTransform>("AffineUnpremultiplied", {{kKXAffineTransformMatrix, turnedAndStretched()}},
                                            {.translucent = true, .tolerance = 0.01f, .outliers = 0.01f},
                                            unpremultiplies<KXCoreFilterAffineTransform>),
    filterCase<KXCoreFilterTransform>("TransformCustomBorderUnpremultiplied", {{kKXTransformMatrix, projective()}},
                                      {.translucent = true, .tolerance = 0.01f},
                                      [](KXCoreFilterTransform& filter) {
                                          // The two steps after sampling meet in this one case:
                                          // the border is painted and the colour is divided by
                                          // alpha in the same draw, so a kernel that handles them
                                          // singly but not together fails here.
                                          paintsABorder(filter);
                                          unpremultiplies(filter);
                                      }),
    filterCase<KXCoreFilterRotationTransform>("RotationAboutItsCentre", {{kKXRotationAngle, 30.0f}},
                                              {.tolerance = 0.01f, .inertParams = {kKXRotationCenter}}),
    filterCase<KXCoreFilterRotationTransform>("RotationAboutAPoint",
                                              {{kKXRotationAngle, 300.0f}, {kKXRotationCenter, _KXPointF {60, 10}}},
                                              {.tolerance = 0.01f}),
    filterCase<KXCoreFilterPerspectiveTransform>("PerspectiveTilted",
                                                 {{kKXPerspectiveTransformVerticalAmount, 0.6f},
                                                  {kKXPerspectiveTransformHorizontalAmount, -0.4f},
                                                  {kKXPerspectiveTransformMaxDeflectionAmount, 0.15f}},
                                                 {.tolerance = 0.01f}),
    filterCase<KXCoreFilterKeystone>("KeystoneMarked",
                                     {{kKXKeystoneTL, _KXPointF {48, -15}},
                                      {kKXKeystoneTR, _KXPointF {118, -8}},
                                      {kKXKeystoneBL, _KXPointF {40, 47}},
                                      {kKXKeystoneBR, _KXPointF {129, 44}}},
                                     {.tolerance = 0.01f}),
    filterCase<KXCoreFilterBarrelDistortion>("Barrel", {{kKXBarrelDistortionAmount, 0.6f}}, {.tolerance = 0.01f}),
    filterCase<KXCoreFilterBarrelDistortion>("Pincushion", {{kKXBarrelDistortionAmount, -0.7f}}, {.tolerance = 0.01f}),
    filterCase<KXCoreFilterParametricKeystone>("ParametricKeystone",
                                               {{kKXParametricKeystoneAmount, 1.2f},
                                                {kKXParametricKeystoneVerticalPerspective, 0.4f},
                                                {kKXParametricKeystoneHorizontalPerspective, -0.3f},
                                                {kKXParametricKeystoneRotation, 8.0f},
                                                {kKXParametricKeystoneAspect, 0.2f},
                                                {kKXParametricKeystoneScale, 1.1f},
                                                {kKXParametricKeystoneShear, 0.1f},
                                                {kKXParametricKeystoneTranslateX, 0.05f},
                                                {kKXParametricKeystoneTranslateY, -0.04f}},
                                               {.tolerance = 0.01f,
                                                .inertParams
                                                = {kKXParametricKeystoneTopLeft, kKXParametricKeystoneTopRight,
                                                   kKXParametricKeystoneBottomRight, kKXParametricKeystoneBottomLeft}}),
    filterCase<KXCoreFilterKeystone>("KeystoneInPlace",
                                     {{kKXKeystoneTL, _KXPointF {48, -15}},
                                      {kKXKeystoneTR, _KXPointF {118, -8}},
                                      {kKXKeystoneBL, _KXPointF {40, 47}},
                                      {kKXKeystoneBR, _KXPointF {129, 44}},
                                      {kKXKeystoneInPlace, true}},
                                     {.tolerance = 0.01f}));

using BilinearScale = RenderTest;

// Covers the scale's shortcut near 1 and its rectangle mappings, none of which need a render.
TEST_F(BilinearScale, StepsAsideNearOneAndScalesAboutTheOrigin)
{
    KXCoreFilterBilinearScaleTransform filter;
    filter.setInputImage(pictureAt({0, 0, 1000, 800}).get());
    // A scale within 0.0005 of 1 hands back the very input image, so the pointers are compared,
    // not the pixels. The comma expression sets the scale before the output is asked for.
    for (const float scale : {1.0f, 1.0005f, 0.9995f})
        EXPECT_EQ((filter.setScale(scale), filter.outputImage().get()), filter.inputImage()) << scale;
    // The shortcut concerns the drawing alone: the mapping still uses 1.0005, so 100 px become
    // 100.05.
    filter.setScale(1.0005f);
    EXPECT_NEAR(filter.mapRectForward(0, {0, 0, 100, 100}).width, 100.05, 1e-3); // The exact scale all the same.
    EXPECT_TRUE(KXCoreFilterBilinearScaleTransform::willDownsample(2));
    EXPECT_FALSE(KXCoreFilterBilinearScaleTransform::willDownsample(0.9995f));

    filter.setScale(0.5f);
    expectRect(extentOf(filter), {0, 0, 500, 400});
    // Going back divides by the scale: 100 / 0.5 = 200 for the corner and 50 / 0.5 = 100 for the
    // size.
    expectRect(filter.mapRectBackward(0, {100, 100, 50, 50}), {200, 200, 100, 100});
    // The region to read is the mapped rectangle with one more pixel on each side, since bilinear
    // sampling at its border reaches the neighbours. Without that margin, seams would show between
    // tiles.
    expectRect(filter.roiForRect(0, {100, 100, 50, 50}), {199, 199, 102, 102});

    // The picture is scaled about the origin and not about its own corner, so its position is
    // halved too: (10, 20) becomes (5, 10), and 101 by 51 becomes 50.5 by 25.5.
    filter.setInputImage(pictureAt({10, 20, 101, 51}).get());
    expectRect(extentOf(filter), {5, 10, 50.5f, 25.5f});
    // Quantizing widens the fractional size to whole pixels: 50.5 to 51 and 25.5 to 26.
    filter.setQuantizeOutput(true);
    expectRect(extentOf(filter), {5, 10, 51, 26});
    // At this scale 101 px would shrink to about 0.1 px. With quantizing still on, the output
    // keeps at least one pixel each way, so there is something to draw.
    filter.setScale(0.001f);
    const _KXRectF tiny = extentOf(filter);
    EXPECT_GE(tiny.width, 1);
    EXPECT_GE(tiny.height, 1);
}

// At exactly one half, the centre of an output pixel falls on the corner shared by four input
// pixels, and bilinear weights are then a quarter each. Output pixel (3, 4) has its centre at
// (3.5, 4.5), which samples (7, 9), where the pixels 6 and 7 across and 8 and 9 down meet.
TEST_F(BilinearScale, HalvesAsABoxOfTwoPixelsAndLeavesARequestOutsideAlone)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 64, 32});
    KXCoreFilterBilinearScaleTransform filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    filter.setScale(0.5f);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr half = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(half);
        // The last pair is the bottom right pixel of the 32 by 16 result. It reads columns 62 and
        // 63 and rows 30 and 31, the very edge of the input, so a half pixel shift would show
        // there.
        for (const auto& [x, y] : {std::pair {3, 4}, {20, 11}, {31, 15}}) {
            const _KXVec4F expected
                = (KXImageGetPixel(pixels, 2 * x, 2 * y) + KXImageGetPixel(pixels, 2 * x + 1, 2 * y)
                   + KXImageGetPixel(pixels, 2 * x, 2 * y + 1) + KXImageGetPixel(pixels, 2 * x + 1, 2 * y + 1))
                * 0.25f;
            // The margin of 2e-3 leaves room for the rounding of the render's own pixel format.
            const _KXVec4F actual = KXImageGetPixel(half, x, y);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(actual[c], expected[c], 2e-3) << x << ',' << y;
        }
    }

    const KXImagePtr destination = KXImageMake({0, 0, 10, 10}, 16, 4);
    // Filled before the call, so that a stray write into it would show against the copy taken
    // next.
    ASSERT_OK(KXImageFill(destination, 77));
    KXImagePtr untouched;
    ASSERT_OK(KXImageCreateCopy(destination, untouched.out()));
    // The asked rectangle lies outside both the destination and the scaled picture. That counts as
    // nothing to do, not as an error.
    EXPECT_OK(filter.applyToCPUImage(destination, {500, 500, 10, 10}, nullptr));
    EXPECT_TRUE(picturesMatch(destination, untouched));
}

// Follows the crop rectangle from the fractional one that is set to the whole one that is used,
// then the cases where the crop changes nothing or leaves nothing.
TEST(Crop, ShrinksToWholePixelsInsideAtItsScale)
{
    KXCoreFilterCrop filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(makeTestPicture({0, 0, 200, 100}).get()).get());
    // Without a crop rectangle the filter hands its input through.
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());

    // Edges move inwards to whole pixels: left 10.5 to 11, right 110.5 to 110, top 20.2 to 21,
    // bottom 70.2 to 70. That leaves 99 by 49, so no partly covered pixel enters the result.
    filter.setCropRect({10.5f, 20.2f, 100, 50});
    expectRect(filter.cropRect(), {11, 21, 99, 49});
    expectRect(extentOf(filter), {11, 21, 99, 49});
    // The rectangle is set at full scale. Halved, it runs from 5.25 to 55.25 across and from 10.1
    // to 35.1 down, and shrinking inwards gives 6 to 55 and 11 to 35.
    filter.setScaleFactor(0.5f);
    expectRect(filter.cropRect(), {6, 11, 49, 24});

    filter.setScaleFactor(1);
    // A crop that covers the whole picture is no crop, and the input comes back as it is.
    filter.setCropRect({0, 0, 200, 100});
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());
    // A crop that misses the picture leaves an empty extent; it is not moved back inside.
    filter.setCropRect({500, 500, 20, 20});
    EXPECT_TRUE(KXRectFEmpty(extentOf(filter)));

    // Cropping moves no pixel, so output and input coordinates agree. The rectangle comes back
    // even though the crop set just above doesn't touch it, so the mapping doesn't clip.
    expectRect(filter.roiForRect(0, {3, 4, 5, 6}), {3, 4, 5, 6});
    expectRect(filter.mapRectBackward(0, {3, 4, 5, 6}), {3, 4, 5, 6});
    // A default record must hold zeros, so that one nobody has filled reads as no earlier crop and
    // no angle.
    const KXCoreCropParams params;
    expectRect(params.previousCropRect, {0, 0, 0, 0});
    EXPECT_EQ(params.newAngle, 0);
}

using AffineTransform = RenderTest;

// Goes through one filter with a series of matrices, each replacing the one before; note that the
// in-place switch stays on from where it is set.
TEST_F(AffineTransform, MapsExtentsAnglesAndScale)
{
    KXCoreFilterAffineTransform filter;
    filter.setInputImage(pictureAt({0, 0, 100, 100}).get());
    // The identity matrix, which the filter starts with, costs no draw: the input itself is the
    // output.
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());

    QMatrix4x4 shift;
    // The shifted picture covers 10.5 to 110.5 across. The extent grows outwards to whole pixels,
    // 10 to 111, so both half covered columns are kept.
    shift.translate(10.5f, 0);
    filter.setTransform(shift);
    expectRect(extentOf(filter), {10, 0, 101, 100});
    // In place, the output keeps the input's extent whatever the matrix does; what moves out is
    // cut off.
    filter.setInPlaceTransformEnabled(true);
    expectRect(extentOf(filter), {0, 0, 100, 100});

    QMatrix4x4 mirror;
    // A mirror turns the sense of angles round, and it is its own inverse, so both directions give
    // the negated angle.
    mirror.scale(-1, 1);
    filter.setTransform(mirror);
    EXPECT_FLOAT_EQ(filter.mapAngleForward(0, 0.3f), -0.3f);
    EXPECT_FLOAT_EQ(filter.mapAngleBackward(0, 0.3f), -0.3f);
    QMatrix4x4 turn;
    // A pure turn leaves the angle alone here: the affine filter's angle mapping answers for
    // mirroring and not for its rotation. The rotation filter further down does subtract its turn.
    turn.rotate(40, 0, 0, 1);
    filter.setTransform(turn);
    EXPECT_FLOAT_EQ(filter.mapAngleForward(0, 0.3f), 0.3f);

    QMatrix4x4 twice;
    twice.scale(2, 2);
    filter.setTransform(twice);
    // Doubling both axes gives a factor of 2 forward, and 100 output pixels then need 50 input
    // ones.
    EXPECT_NEAR(filter.scalingFactorForward(0), 2, 1e-5);
    expectRect(filter.mapRectBackward(0, {0, 0, 100, 100}), {0, 0, 50, 50});
}

// Renders three things a matrix filter does with pixels: moving them, painting what lies beyond
// the input, and dividing the colour by alpha.
TEST_F(AffineTransform, ShiftsPixelsAndPaintsTheCustomBorderAndUnpremultiplies)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 40, 30});
    QMatrix4x4 shift;
    // A whole number of pixels, so that sample points fall on pixel centres and the result can be
    // compared with a plain copy of the input.
    shift.translate(7, -3);
    KXCoreFilterAffineTransform filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    filter.setTransform(shift);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr moved = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(moved);
        // The reference is the same picture blitted to (7, -3), so that position and contents are
        // compared together.
        const KXImagePtr expected = KXImageMake({7, -3, 40, 30}, 16, 4);
        ASSERT_OK(KXImageBlit(pixels, {0, 0, 40, 30}, expected, {7, -3, 40, 30}));
        EXPECT_TRUE(picturesMatch(moved, expected, kHalfFloatTolerance)) << (path == kOnCPU ? "CPU" : "GPU");
    }

    // Kept in place, what moves in from outside shows the custom colour.
    filter.setInPlaceTransformEnabled(true);
    // The custom colour appears only where the output reaches past the moved picture, which is why
    // the in-place switch is set first: with the extent following the picture there would be no
    // border to see.
    filter.setHasCustomBorderColor(true);
    filter.setCustomBorderColor({0.25f, 0.5f, 0.75f, 1});
    // Rendered from a copy, so the border switch and its colour have to come across with the
    // matrix.
    const KXImagePtr bordered = renderImage(filter.makeCopy()->outputImage(), kOnGPU);
    ASSERT_TRUE(bordered);
    // The picture now starts at column 7, so column 2 lies in the uncovered strip. Row 10 is
    // within the moved picture's rows, -3 to 27, so it is the shift across that uncovers it.
    const _KXVec4F border = KXImageGetPixel(bordered, 2, 10);
    EXPECT_NEAR(border.x, 0.25, 2e-3);
    EXPECT_NEAR(border.z, 0.75, 2e-3);

    const KXImagePtr translucent = KXImageMake({0, 0, 4, 4}, 32, 4);
    // A premultiplied grey: 0.25 at an alpha of 0.5 stands for a straight colour of 0.5.
    ASSERT_OK(KXImageFillColor(translucent, {0.25f, 0.25f, 0.25f, 0.5f}, 0, 3));
    // One fully transparent pixel, where dividing by alpha would be 0 / 0.
    KXImageSetPixel(translucent, 3, 3, {0, 0, 0, 0});
    KXCoreFilterAffineTransform unpremultiplying;
    unpremultiplying.setInputImage(KXCoreImage::imageFromKXImage(translucent).get());
    // The flip maps x to 4 - x, so column 3 is drawn in column 0 and the clear pixel at (3, 3)
    // ends at (0, 3). A matrix other than the identity is needed, or the input would be handed
    // through without the division.
    QMatrix4x4 flip;
    flip.translate(4, 0);
    flip.scale(-1, 1);
    unpremultiplying.setTransform(flip);
    unpremultiplying.setInPlaceTransformEnabled(true);
    unpremultiplying.setRemoveAlphaPremultiply(true);
    // The switch also shows in the filter's name, so the two ways of drawing can be told apart.
    EXPECT_EQ(unpremultiplying.name(), "AffineTransformRAPM");
    const KXImagePtr straight = renderImage(unpremultiplying.outputImage(), kOnGPU);
    ASSERT_TRUE(straight);
    // 0.25 / 0.5 = 0.5 for the colour, while alpha itself stays as it was.
    EXPECT_NEAR(KXImageGetPixel(straight, 0, 0).x, 0.5, 2e-3);
    EXPECT_NEAR(KXImageGetPixel(straight, 0, 0).w, 0.5, 2e-3);
    // The clear pixel must come out as 0. A division without a guard would give a not-a-number,
    // which fails this comparison.
    EXPECT_NEAR(KXImageGetPixel(straight, 0, 3).x, 0, 2e-3);
}

// Sets the general transform apart from the affine one, which widens its extent to whole pixels.
TEST(Transform, KeepsItsExtentUnsnappedAndNeedsNoInputOnTheCPU)
{
    KXCoreFilterTransform filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(makeTestPicture({0, 0, 100, 100}).get()).get());
    QMatrix4x4 shift;
    shift.translate(10.5f, 0);
    filter.setTransform(shift);
    // The same shift of 10.5 px gives 10 to 111 in the affine filter; here the extent keeps its
    // fraction and its width of 100.
    expectRect(extentOf(filter), {10.5f, 0, 100, 100});
    // Searching backwards from position 0 can only match at the start, so this checks the prefix
    // and leaves the rest of the description free to change.
    EXPECT_EQ(filter.description().rfind("TRANSFORM filter", 0), 0u);

    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 8, 4);
    // With neither an input nor source pixels the CPU pass reports success, so a caller may run it
    // on an unconnected filter.
    KXCoreFilterTransform empty;
    EXPECT_OK(empty.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr));
}

// A copy carries the un-premultiply flag and the custom border only from a filter of its own class; from its twin,
// only the matrix's parameters come across.
TEST(MatrixTransforms, ACopyTakesTheFlagsAndColourOnlyFromItsOwnClass)
{
    // Gives each of the three settings a value other than its default, through the shared base
    // class, so that a setting lost in a copy shows.
    const auto flagged = [](KXCoreFilterMatrixTransform& filter) {
        filter.setRemoveAlphaPremultiply(true);
        filter.setHasCustomBorderColor(true);
        filter.setCustomBorderColor({0.25f, 0.5f, 0.75f, 1});
    };
    KXCoreFilterAffineTransform affine;
    flagged(affine);
    KXCoreFilterTransform transform;
    flagged(transform);

    KXCoreFilterAffineTransform affineCopy;
    affineCopy.copy(&affine);
    KXCoreFilterTransform transformCopy;
    transformCopy.copy(&transform);
    // Both classes are looked at through their base, so one loop holds them to the same rule.
    for (const KXCoreFilterMatrixTransform* copy : {static_cast<const KXCoreFilterMatrixTransform*>(&affineCopy),
                                                    static_cast<const KXCoreFilterMatrixTransform*>(&transformCopy)}) {
        EXPECT_TRUE(copy->removeAlphaPremultiply());
        EXPECT_TRUE(copy->hasCustomBorderColor());
        EXPECT_EQ(copy->customBorderColor().y, 0.5f);
    }

    // Crosses the classes in both directions. The settings must read as in a fresh filter, with
    // the colour at 0, even though each source has them set.
    KXCoreFilterTransform fromAffine;
    fromAffine.copy(&affine);
    KXCoreFilterAffineTransform fromTransform;
    fromTransform.copy(&transform);
    for (const KXCoreFilterMatrixTransform* copy : {static_cast<const KXCoreFilterMatrixTransform*>(&fromAffine),
                                                    static_cast<const KXCoreFilterMatrixTransform*>(&fromTransform)}) {
        EXPECT_FALSE(copy->removeAlphaPremultiply());
        EXPECT_FALSE(copy->hasCustomBorderColor());
        EXPECT_EQ(copy->customBorderColor().y, 0.0f);
    }
}

using RotationTransform = RenderTest;

// Angles are set in degrees, while the angle mapping works in radians. The test covers the
// shortcut near a whole turn, the extent, the mappings and the centre's scaling.
TEST_F(RotationTransform, StepsAsideNearAWholeTurnAndMapsAboutItsCentre)
{
    KXCoreFilterRotationTransform filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(makeTestPicture({0, 0, 100, 50}).get()).get());
    // Angles within 0.005 degrees of a whole turn, from either side, return the input image
    // itself. Both 0 and 360 must count, or a slider at its far end would cost a needless
    // resampling.
    for (const float angle : {0.0f, 0.005f, 359.995f, 360.0f})
        EXPECT_EQ((filter.setAngle(angle), filter.outputImage().get()), filter.inputImage()) << angle;
    // Just past that range the filter draws again, so the shortcut can't quietly swallow small
    // corrections.
    filter.setAngle(0.02f);
    EXPECT_NE(filter.outputImage().get(), filter.inputImage());

    filter.setAngle(90);
    // A quarter turn about the centre (50, 25) swaps the sides: 50 px across from 25 to 75, and
    // 100 px down from -25 to 75.
    expectRect(extentOf(filter), {25, -25, 50, 100});
    const _KXRectF back = filter.mapRectBackward(0, {40, 0, 10, 20});
    // The region to read is the mapped rectangle plus a pixel on each side for the bilinear
    // neighbours.
    expectRect(filter.roiForRect(0, {40, 0, 10, 20}), KXRectFOutset(back, 1));
    // The turn is taken off the given angle, converted from degrees: 2 - 1.5708 is about 0.4292.
    EXPECT_NEAR(filter.mapAngleForward(0, 2), 2 - 90 * (std::numbers::pi / 180), 1e-6);

    // A centre is given in full-scale pixels, so at a scale of 0.5 the point (100, 100) becomes
    // (50, 50).
    filter.setCenter({100, 100});
    filter.setScaleFactor(0.5f);
    const _KXPointF c = filter.rotationCenter(filter.inputImage()->extent());
    EXPECT_FLOAT_EQ(c.x, 50);
    EXPECT_FLOAT_EQ(c.y, 50);

    // Settings from before centres turn about the image's.
    CFMutableDictionaryPtr info = CFDictionary::make();
    // Holds the angle alone. Loading must also drop the centre set above, or the loaded settings
    // would turn about a point left over from before.
    info->set(kKXRotationAngle, 45.0f);
    ASSERT_OK(filter.loadInfo(info.get()));
    EXPECT_FALSE(filter.hasCenter());
}

// A quarter turn has an exact answer, so the filter can be held to the library's own rotation; the
// 45 degree turn then checks what no source pixel reaches.
TEST_F(RotationTransform, TurnsAQuarterLikeTheImagingLibraryAndLeavesTheCornersClear)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 60, 40});
    KXImagePtr turned;
    ASSERT_OK(KXImageRotate90CW(pixels, kKXImageDataSourceDefault, turned.out()));
    KXCoreFilterRotationTransform filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    filter.setAngle(90);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // The same pixels; the library's copy keeps the origin, the filter turns about the centre.
        const _KXRect bounds = KXImageGetBounds(result);
        // The 60 by 40 picture stands on its end after the turn. These checks come first because
        // the blit below needs both rectangles to be of one size.
        ASSERT_EQ(bounds.width, 40);
        ASSERT_EQ(bounds.height, 60);
        KXImagePtr expected = KXImageMake(bounds, 16, 4);
        // Puts the library's result at the filter's position, so the comparison is about pixels
        // and not about the differing origins.
        ASSERT_OK(KXImageBlit(turned, KXImageGetBounds(turned), expected, bounds));
        EXPECT_TRUE(picturesMatch(result, expected, kHalfFloatTolerance)) << (path == kOnCPU ? "CPU" : "GPU");
    }

    filter.setAngle(45);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        const _KXRect bounds = KXImageGetBounds(result);
        // At 45 degrees the bounding box's first pixel lies far outside the turned picture, so its
        // alpha must be 0 and not a smeared edge colour.
        EXPECT_EQ(KXImageGetPixel(result, bounds.x, bounds.y).w, 0) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// A turned picture without alpha keeps the corners that the turn uncovers transparent on the CPU, as on the GPU,
// whose textures have four planes: a CPU export shows what lies below there as its preview does.
TEST_F(RotationTransform, LeavesWhatItUncoversTransparentOnAPictureWithoutAlpha)
{
    // Three planes, so the input has no room for transparency and the filter has to add the fourth
    // plane itself.
    const KXSharedPtrCpp<KXCoreImage> opaque = makeTestImage({0, 0, 60, 40}, {.depth = 8, .planes = 3});
    KXCoreFilterRotationTransform filter;
    filter.setInputImage(opaque.get());
    // Not a multiple of 90, since a quarter turn fills its bounding box and uncovers nothing.
    filter.setAngle(30);
    // The output is described with four planes before anything is drawn, and the description is
    // what a render goes by.
    EXPECT_EQ(filter.outputImageDesc().numPlanes(), 4);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        ASSERT_EQ(KXImageGetNumPlanes(result), 4);
        const _KXRect b = KXImageGetBounds(result);
        EXPECT_EQ(KXImageGetPixel(result, b.x, b.y).w, 0.0f) << (path == kOnCPU ? "CPU" : "GPU");
        // The middle is covered by the picture. The added alpha must be 1 there, or a filter that
        // left the whole plane at 0 would pass the corner check.
        EXPECT_EQ(KXImageGetPixel(result, b.x + b.width / 2, b.y + b.height / 2).w, 1.0f);
    }
}

// Laid over another picture, what a turn, a tilt or a keystone of a picture without alpha uncovers shows what lies
// below on both paths: the GPU's textures have four planes whatever the picture's, so a CPU picture of three would
// cover it with black.
TEST_F(RotationTransform, WhatAGeometryFilterUncoversShowsWhatLiesBelowOnBothPaths)
{
    const KXSharedPtrCpp<KXCoreImage> opaque = makeTestImage({0, 0, 160, 120}, {.depth = 8, .planes = 3});
    // Reaches 60 px past the picture on each side, so that the probed corners of the moved
    // pictures still have white below them.
    const KXImagePtr white = KXImageMake({-60, -60, 280, 240}, 8, 4);
    ASSERT_OK(KXImageFillColor(white, {1, 1, 1, 1}, 0, 3));
    const KXSharedPtrCpp<KXCoreImage> below = KXCoreImage::imageFromKXImage(white.get());
    KXCoreFilterRotationTransform turned;
    turned.setAngle(30);
    KXCoreFilterPerspectiveTransform tilted;
    tilted.setMaxDeflection(0.2f);
    tilted.setVerticalAmount(0.8f);
    // The marks pick a trapezoid 100 px wide at the top and 160 px at the bottom; making it
    // upright stretches the top.
    KXCoreFilterKeystone marked;
    marked.setTopLeft({30, 0});
    marked.setTopRight({130, 0});
    marked.setBottomLeft({0, 120});
    marked.setBottomRight({160, 120});
    // The keystone widens the top, so that its output's bottom corners lie beyond the picture.
    const struct {
        // The filters are held through their base class, so that one loop can feed, name and
        // render three different kinds.
        KXCoreFilter* filter;
        bool bottom;
    } rows[] = {{&turned, false}, {&tilted, false}, {&marked, true}};
    for (const auto& [filter, bottom] : rows) {
        filter->setInputImageAtIndex(0, opaque.get());
        const KXSharedPtrCpp<KXCoreImage> moved = filter->outputImage();
        ASSERT_TRUE(moved);
        KXCoreFilterBlend over;
        over.setInputAboveImage(moved.get());
        over.setInputBelowImage(below.get());
        over.setBlendMode(kKXBlendModeNormal);
        over.setAmount(1);
        // The result keeps to the lower picture's extent, where white is known to lie under the
        // probed corner.
        over.setCropToBelow(true);
        const _KXRectF e = moved->extent();
        for (const auto path : {kOnCPU, kOnGPU}) {
            SCOPED_TRACE(testing::Message() << filter->name() << (path == kOnCPU ? " on the CPU" : " on the GPU"));
            const KXImagePtr result = renderImage(over.outputImage(), path);
            ASSERT_TRUE(result);
            // An extent may have fractional edges. Rounding the start up and the end down picks a
            // pixel wholly inside it, so the probe is about an uncovered corner and not a pixel
            // half outside.
            const int y = bottom ? int(std::floor(e.bottom())) - 1 : int(std::ceil(e.y));
            const _KXVec4F corner = KXImageGetPixel(result, int(std::ceil(e.x)), y);
            // White with full alpha means the lower picture shows through. Opaque black filling
            // from a picture without alpha would give 0 here.
            EXPECT_NEAR(corner.x, 1, 0.01f);
            EXPECT_NEAR(corner.w, 1, 0.01f);
        }
    }
}

// Filters are created by class name, so a class left out of the registry fails here with its name,
// though it still works where it is constructed directly. A null parameter record is accepted.
TEST(GeometryFilters, AreRegistered)
{
    for (const char* name : {"KXCoreFilterBilinearScaleTransform", "KXCoreFilterCrop", "KXCoreFilterAffineTransform",
                             "KXCoreFilterRotationTransform", "KXCoreFilterPerspectiveTransform",
                             "KXCoreFilterKeystone", "KXCoreFilterBarrelDistortion"}) {
        KXSharedPtrCpp<KXCoreFilter> filter;
        EXPECT_OK(
            KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFString::make(name).get(), nullptr, filter))
            << name;
    }
}

// Checks the choice of sampler and not pixels: shrinking by far more than half with plain bilinear
// sampling skips input pixels, which mipmaps avoid.
TEST_F(BilinearScale, ReducesMipmappedTexturesTrilinearly)
{
    KXSharedPtrCpp<KXGPUTexture> mipmapped;
    ASSERT_OK(KXCorePixelCreator::sharedInstance()->createTextureSync(makeTestPicture({0, 0, 64, 64}).get(), true,
                                                                      mipmapped));
    // Without this check a texture made without its mip levels would make the rows below test the
    // wrong case.
    ASSERT_TRUE(mipmapped && mipmapped->mipmap());
    KXCoreFilterBilinearScaleTransform filter;
    filter.setInputImage(KXCoreImage::imageFromKXGPUTexture(mipmapped, {0, 0, 64, 64}).get());

    using Filter = KXGPUSamplerDesc::Filter;
    // Only the shrinking row blends between mip levels and lets the sampler reach them. At 1 or
    // above, the finest level is the right one, and a greatest level of 0 keeps the sampler on it.
    for (const auto& [scale, minification, lod] : {std::tuple {0.25f, Filter::LinearMipmapLinear, true},
                                                   {2.0f, Filter::Linear, false},
                                                   {1.0f, Filter::Linear, false}}) {
        filter.setScale(scale);
        // A fresh record per row, so that a field the filter forgets to set can't keep the value
        // of the row before.
        KXGPUSamplerDesc sampler;
        ASSERT_OK(filter.setSamplerAttributesForIndex(0, &sampler));
        EXPECT_EQ(sampler.minFilter, minification) << scale;
        EXPECT_EQ(sampler.magFilter, Filter::Linear);
        // Clamping keeps samples at the border from wrapping round to the opposite edge.
        EXPECT_EQ(sampler.addressModeU, KXGPUSamplerDesc::AddressMode::ClampToEdge);
        EXPECT_EQ(sampler.maxLod, lod ? float(mipmapped->mipLevels()) : 0.0f) << scale;
    }

    // The same shrinking on an image that was not made from a mipmapped texture: there are no
    // levels to blend, so minification stays linear.
    KXCoreFilterBilinearScaleTransform plain;
    plain.setInputImage(makeTestImage({0, 0, 64, 64}).get());
    plain.setScale(0.25f);
    KXGPUSamplerDesc sampler;
    ASSERT_OK(plain.setSamplerAttributesForIndex(0, &sampler));
    EXPECT_EQ(sampler.minFilter, Filter::Linear);
}

namespace {

// The counterpart of the rectangle check, with the tolerance spelled out by each caller since the
// mappings differ in how exact they are.
void expectPoint(_KXPointF actual, _KXPointF expected, float tolerance)
{
    EXPECT_TRUE(KXPointFEqual2(actual, expected, tolerance))
        << testing::PrintToString(actual) << " is not " << testing::PrintToString(expected);
}

/// Every point of a grid over `bounds` and a little beyond comes back within 0.01 px from forward then backward.
void expectRoundTrip(const KXCoreFilter& filter, _KXRectF bounds)
{
    // Steps of a tenth from -1 to 11 give 13 by 13 points, reaching a tenth of the size past each
    // side. Points outside matter because an output's region can map there.
    for (int j = -1; j <= 11; ++j) {
        for (int i = -1; i <= 11; ++i) {
            const _KXPointF p {bounds.x + bounds.width * float(i) / 10, bounds.y + bounds.height * float(j) / 10};
            expectPoint(filter.mapPointBackward(0, filter.mapPointForward(0, p)), p, 0.01f);
            // The list calls map in place, so the one array goes forward and back. They must agree
            // with the single-point calls, which take a path of their own.
            _KXPointF list[1] = {p};
            EXPECT_OK(filter.mapPointsForward(0, 1, list));
            EXPECT_OK(filter.mapPointsBackward(0, 1, list));
            expectPoint(list[0], p, 0.01f);
        }
    }
}

} // namespace

using PerspectiveTransform = RenderTest;

// Gives the corner positions for a full tilt each way, then the cases where the tilt comes to
// nothing. The maximum deflection says how far a corner moves as a share of the picture's side.
TEST_F(PerspectiveTransform, MovesTheCornersByTheDeflectionAndStepsAsideNearZero)
{
    KXCoreFilterPerspectiveTransform filter;
    filter.setInputImage(pictureAt({0, 0, 1000, 500}).get());
    EXPECT_FLOAT_EQ(filter.maxDeflection(), 0.1f);
    // Amounts below 0.01 in both directions return the input itself; the sign makes no difference.
    for (const auto& [vertical, horizontal] : {std::pair {0.005f, -0.009f}, {0.0f, 0.0f}}) {
        filter.setVerticalAmount(vertical);
        filter.setHorizontalAmount(horizontal);
        EXPECT_EQ(filter.outputImage().get(), filter.inputImage()) << vertical << ',' << horizontal;
    }

    filter.setVerticalAmount(1);
    filter.setHorizontalAmount(0);
    // At a full vertical amount the corners move by 0.1 of the width, 100 px: the top ones inwards
    // and the bottom ones outwards, with their heights unchanged.
    expectPoint(filter.mapPointForward(0, {0, 0}), {100, 0}, 1e-3f);
    expectPoint(filter.mapPointForward(0, {1000, 0}), {900, 0}, 1e-3f);
    expectPoint(filter.mapPointForward(0, {0, 500}), {-100, 500}, 1e-3f);
    expectPoint(filter.mapPointForward(0, {1000, 500}), {1100, 500}, 1e-3f);
    // The widened bottom edge sets the extent: from -100 to 1100 across.
    expectRect(extentOf(filter), {-100, 0, 1200, 500});
    expectRoundTrip(filter, {0, 0, 1000, 500});
    expectRect(filter.roiForRect(0, {100, 100, 50, 50}),
               KXRectFOutset(filter.mapRectBackward(0, {100, 100, 50, 50}), 1));

    filter.setVerticalAmount(0);
    filter.setHorizontalAmount(-1);
    // Measures an edge after the mapping, which tells its new length without fixing where exactly
    // its ends lie.
    const auto length = [&](_KXPointF a, _KXPointF b) {
        return KXPointFDistance(filter.mapPointForward(0, a), filter.mapPointForward(0, b));
    };
    // The horizontal tilt goes by the height: 0.1 of 500 is 50 px at each end. With a negative
    // amount the left edge grows from 500 to 600 and the right one shrinks to 400.
    EXPECT_NEAR(length({0, 0}, {0, 500}), 600, 1e-2);
    EXPECT_NEAR(length({1000, 0}, {1000, 500}), 400, 1e-2);
    expectRoundTrip(filter, {0, 0, 1000, 500});

    // No deflection means no change, even with the horizontal amount still at -1.
    filter.setMaxDeflection(0);
    expectRect(extentOf(filter), {0, 0, 1000, 500});
    expectPoint(filter.mapPointForward(0, {321, 123}), {321, 123}, 1e-4f);
    EXPECT_NE(filter.description().find("PERSPECTIVE TRANSFORM filter<"), std::string::npos);
    // The description prints amounts with two decimals, and callers that read it rely on that
    // form.
    EXPECT_NE(filter.description().find("horizontalAmount:-1.00 maxDeflection:0.00"), std::string::npos);
}

// A draw that hands a turn, a mapped picture or a bend no shader variables to fill is refused, not written through.
TEST(GeometryFilters, RefuseToFillShaderVariablesThatAreNotThere)
{
    // None of these has an input. The expected code is about the missing variables, so they have
    // to be looked at before anything that an input would supply.
    KXCoreFilterRotationTransform turn;
    KXCoreFilterPerspectiveTransform tilt;
    KXCoreFilterBarrelDistortion bend;
    KXCoreFilterBilinearScaleTransform scale;
    KXCoreFilterCrop crop;
    KXCoreFilterAffineTransform affine;
    KXCoreFilterTransform general;
    // The list is spelled out as base pointers, since the classes differ and couldn't be deduced
    // to one type.
    for (KXCoreFilter* filter :
         std::initializer_list<KXCoreFilter*> {&turn, &tilt, &bend, &scale, &crop, &affine, &general}) {
        SCOPED_TRACE(filter->name());
        EXPECT_EQ(filter->updateShaderVariables(nullptr), kKXErrBadParam);
    }
}

// What the geometry filters refuse rather than read or write through a null: a draw without its record, its photo
// or its border picture, sampler settings with no sampler to write them into, a CPU pass without its pixels.
TEST(GeometryFilters, RefuseWhatTheyCannotTake)
{
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(makeTestPicture({0, 0, 8, 8}).get());
    // Turns a null output into an error code, so that a row about an output and a row about a draw
    // call can be compared in the same way.
    const auto drawn = [](KXSharedPtrCpp<KXCoreImage> image) { return image ? kKXNoError : kKXErrNoObject; };
    // Hands back the same filter, so a row can give it a photo and call it in one expression.
    const auto withPhoto = [&](KXCoreFilter& filter) -> KXCoreFilter& {
        filter.setInputImageAtIndex(0, photo.get());
        return filter;
    };
    // Each row is a sentence for the failure message, a call, and the code it must return. The
    // calls run later, in the loop, so the rows that capture the photo by reference rely on it
    // outliving the table.
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"a watermark's output without its photo",
         [&] {
             KXCoreFilterWatermark filter;
             // Just the mark is given. The output follows the photo, so the mark alone isn't
             // enough for a picture.
             filter.setWatermarkImage(photo.get());
             return drawn(filter.outputImage());
         },
         kKXErrNoObject},
        {"a scale drawn without a vertex record",
         [&] {
             KXCoreFilterBilinearScaleTransform filter;
             filter.setScale(0.5f);
             // The photo is there, so the missing record is the one reason left to refuse.
             return withPhoto(filter).vertexData({0, 0, 4, 4}, nullptr);
         },
         kKXErrUnexpected},
        {"a scale drawn without its photo",
         [] {
             KXGPUVertexData data;
             return KXCoreFilterBilinearScaleTransform().vertexData({0, 0, 4, 4}, &data);
         },
         kKXErrNoObject},
        {"an affine transform drawn without its photo",
         [] {
             KXGPUVertexData data;
             return KXCoreFilterAffineTransform().vertexData({0, 0, 4, 4}, &data);
         },
         kKXErrNoObject},
        {"a general transform drawn without its photo",
         [] {
             KXGPUVertexData data;
             return KXCoreFilterTransform().vertexData({0, 0, 4, 4}, &data);
         },
         kKXErrNoObject},
        {"a turn drawn without its photo",
         [] {
             KXGPUVertexData data;
             return KXCoreFilterRotationTransform().vertexData({0, 0, 4, 4}, &data);
         },
         kKXErrNoObject},
        {"a border drawn without a vertex record",
         [] {
             // Photo and record are both missing here, and the record's error is the one returned:
             // the order of the checks shows in the code.
             return KXCoreFilterBorders().vertexData({0, 0, 4, 4}, nullptr);
         },
         kKXErrUnexpected},
        {"a border drawn without its border picture",
         [&] {
             KXCoreFilterBorders filter;
             KXVKVertexData data;
             // The photo is given but the border picture isn't, and the draw is refused as for a
             // missing photo.
             return withPhoto(filter).vertexData({0, 0, 4, 4}, &data);
         },
         kKXErrNoObject},
        {"a border's output without its photo",
         [] {
             KXCoreFilterBorders filter;
             filter.setOpacity(1);
             return filter.outputImage() ? kKXNoError : kKXErrNoObject;
         },
         kKXErrNoObject},
        {"a border mapping a list of points that isn't there",
         [&] {
             KXCoreFilterBorders filter;
             withPhoto(filter);
             filter.setFitImage(0.1f);
             // Three points are announced but the list is null. Both directions count this as
             // nothing to map; the first error, if there is one, is what the row reports.
             const int forward = filter.mapPointsForward(0, 3, nullptr);
             return forward != kKXNoError ? forward : filter.mapPointsBackward(0, 3, nullptr);
         },
         kKXNoError},
        {"a border's uniforms without its photo or its picture",
         [] {
             // Uniforms that no kernel laid out: each write finds no member.
             class Unlaid final : public KXGPUShaderVariables {
                 // These two overrides just make the abstract class usable; nothing is stored or
                 // recorded, so the writes under test have no place to land.
                 int makeStorage() override { return kKXNoError; }
                 int recordCmds(KXGPUCmdBuffer*) override { return kKXNoError; }
             } variables;
             // Unlike a null pointer, variables without a matching member are no error: writes
             // that find no member are skipped.
             return KXCoreFilterBorders().updateShaderVariables(&variables);
         },
         kKXNoError},
        {"gallery wings' sampler settings with no sampler",
         [] { return KXCoreFilterGalleryWrapWings().setSamplerAttributesForIndex(0, nullptr); }, kKXErrBadParam},
        {"gallery wings on the CPU without their photo's pixels",
         [] {
             const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 8, 4);
             // The destination is real and the source is null, so the pass has to notice the
             // missing pixels before it reads one.
             return KXCoreFilterGalleryWrapWings().applyToCPUImage(destination.get(), {0, 0, 4, 4}, nullptr);
         },
         kKXErrGeneric},
    };
    for (const auto& row : rows) {
        // Names the row in a failure, since the comparison below is the same for each of them.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), row.code);
    }
}

// The homography reads its photo's extent for every answer: without a photo it draws nothing rather than reading
// through a null.
TEST_F(PerspectiveTransform, WithoutItsPhotoItRefusesToDraw)
{
    KXCoreFilterPerspectiveTransform filter;
    // A tilt well past the shortcut near zero, so the null output comes from the missing photo.
    filter.setVerticalAmount(0.5f);
    EXPECT_FALSE(filter.outputImage());
    KXGPUVertexData data;
    EXPECT_EQ(filter.vertexData({0, 0, 4, 4}, &data), kKXErrNoObject);
    // A refused draw leaves the record empty, so a caller that overlooks the code has no
    // half-written vertices to draw.
    EXPECT_EQ(data.vertexCount(), 0);
}

// A picture without alpha keeps what the mapped picture leaves uncovered transparent on the CPU, as the GPU's textures
// of four planes do, so that a CPU export shows what lies below there as its preview does.
TEST_F(PerspectiveTransform, LeavesWhatItUncoversTransparentOnAPictureWithoutAlpha)
{
    const KXSharedPtrCpp<KXCoreImage> opaque = makeTestImage({0, 0, 160, 120}, {.depth = 8, .planes = 3});
    KXCoreFilterPerspectiveTransform tilted;
    tilted.setInputImage(opaque.get());
    // The vertical tilt moves the corners by 0.2 x 0.8 of the width, 25.6 px: in at the top, out
    // at the bottom, which uncovers the top corners of the output.
    tilted.setMaxDeflection(0.2f);
    tilted.setVerticalAmount(0.8f);
    KXCoreFilterKeystone marked;
    marked.setInputImage(opaque.get());
    // The keystone widens the top instead, so it is the bottom corners of its output that are
    // uncovered.
    marked.setTopLeft({30, 0});
    marked.setTopRight({130, 0});
    marked.setBottomLeft({0, 120});
    marked.setBottomRight({160, 120});
    for (KXCoreFilter* filter : {static_cast<KXCoreFilter*>(&tilted), static_cast<KXCoreFilter*>(&marked)}) {
        SCOPED_TRACE(filter->name());
        EXPECT_EQ(filter->outputImageDesc().numPlanes(), 4);
        const KXImagePtr result = renderImage(filter->outputImage(), kOnCPU);
        ASSERT_TRUE(result);
        ASSERT_EQ(KXImageGetNumPlanes(result), 4);
        const _KXRect b = KXImageGetBounds(result);
        // Takes the lowest alpha of the four corners, because the two filters uncover different
        // ones.
        float uncovered = 1;
        for (const auto& [x, y] : {std::pair {b.x, b.y},
                                   {b.x + b.width - 1, b.y},
                                   {b.x, b.y + b.height - 1},
                                   {b.x + b.width - 1, b.y + b.height - 1}})
            uncovered = std::min(uncovered, KXImageGetPixel(result, x, y).w);
        EXPECT_EQ(uncovered, 0.0f) << "a corner that the mapped picture leaves uncovered";
        EXPECT_EQ(KXImageGetPixel(result, b.x + b.width / 2, b.y + b.height / 2).w, 1.0f);
    }
}

// Guards against a matrix that can't be inverted, which would otherwise send infinities into the
// sampling.
TEST_F(PerspectiveTransform, TreatsCornersThatCollapseAsNoChange)
{
    // The top corners meet in the middle: the plane folds onto a line, and no inverse exists to sample through.
    KXCoreFilterPerspectiveTransform filter;
    filter.setInputImage(pictureAt({0, 0, 400, 200}).get());
    // With a deflection of 1 and an amount of 0.5 the top corners move 0.5 x 400 = 200 px inwards,
    // so both land on (200, 0).
    filter.setMaxDeflection(1);
    filter.setVerticalAmount(0.5f);
    // The filter falls back to the identity for the extent, the mappings and the pixels alike, so
    // they stay consistent with one another.
    expectRect(extentOf(filter), {0, 0, 400, 200});
    expectRoundTrip(filter, {0, 0, 400, 200});
    const KXImagePtr result = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(result);
    // The input goes through the same render as the output, so both pictures arrive in the same
    // form for the comparison.
    const KXImagePtr input = renderImage(filter.inputImageAtIndexShared(0), kOnCPU);
    EXPECT_TRUE(picturesMatch(result, input, 1e-3f));
}

// An independent check of the homography: OpenCV solves the map from the filter's own four corner
// pairs, and points inside the picture must land in the same place.
TEST_F(PerspectiveTransform, MatchesOpenCVsWarpOfTheSameCorners)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 160, 120});
    KXCoreFilterPerspectiveTransform filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    filter.setVerticalAmount(0.7f);
    filter.setHorizontalAmount(0.3f);
    KXCoreFilterHomography::Corners from, to;
    // Gives the corners before and after the tilt in matching order. OpenCV pairs them by index,
    // so a different order on one side would give another map.
    filter.corners(from, to);
    std::vector<cv::Point2f> source, destination;
    for (int i = 0; i < 4; ++i) {
        source.emplace_back(from[i].x, from[i].y);
        destination.emplace_back(to[i].x, to[i].y);
    }
    const cv::Mat reference = cv::getPerspectiveTransform(source, destination);
    for (const _KXPointF p : {_KXPointF {10, 10}, {80, 60}, {150, 3}, {7, 111}}) {
        // The product is homogeneous; dividing by its third part gives the point. Leaving the
        // division out would agree only for affine maps.
        const cv::Vec3d q = cv::Matx33d(reference) * cv::Vec3d(p.x, p.y, 1);
        expectPoint(filter.mapPointForward(0, p), {float(q[0] / q[2]), float(q[1] / q[2])}, 0.01f);
    }
}

using Keystone = RenderTest;

// Works the target rectangle out from the marks. The sides of the trapezoid are 1019.80 px long
// and its longer edge 1000 px, so the rectangle is 1000 by 1019.80 about the centre (500, 500).
TEST_F(Keystone, PutsTheMarkedCornersOnAnUprightRectangleAtItsScale)
{
    KXCoreFilterKeystone filter;
    filter.setInputImage(pictureAt({0, 0, 1000, 1000}).get());
    EXPECT_FALSE(filter.isKeystoneDefined());
    filter.setTopLeft({200, 0});
    filter.setTopRight({800, 0});
    filter.setBottomLeft({0, 1000});
    // Three corners are not enough; the keystone counts as defined once the fourth is set.
    EXPECT_FALSE(filter.isKeystoneDefined());
    filter.setBottomRight({1000, 1000});
    EXPECT_TRUE(filter.isKeystoneDefined());

    // Half of the extra 19.80 px of height goes to each end, hence -9.90 at the top and 1009.90 at
    // the bottom.
    expectPoint(filter.mapPointForward(0, {200, 0}), {0, -9.90f}, 0.01f);
    expectPoint(filter.mapPointForward(0, {800, 0}), {1000, -9.90f}, 0.01f);
    expectPoint(filter.mapPointForward(0, {1000, 1000}), {1000, 1009.90f}, 0.01f);
    expectRoundTrip(filter, {0, 0, 1000, 1000});

    // The marks stay in full-scale pixels. At half scale the mark (200, 0) lies at (100, 0), and
    // its target is halved as well, -4.95 instead of -9.90. The input has to be swapped for one of
    // half the size to match.
    filter.setScaleFactor(0.5f);
    filter.setInputImage(pictureAt({0, 0, 500, 500}).get());
    expectPoint(filter.mapPointForward(0, {100, 0}), {0, -4.95f}, 0.01f);
    expectPoint(filter.mapPointForward(0, {500, 500}), {500, 504.95f}, 0.01f);

    const _KXRectF mapped = extentOf(filter);
    // The parts of the picture outside the marks are pushed out beyond the rectangle, so the full
    // extent is wider than the 500 px input.
    EXPECT_GT(mapped.width, 500);
    filter.setInPlaceTransformEnabled(true);
    expectRect(extentOf(filter), {0, 0, 500, 500});
    // The in-place switch isn't listed, so a reset keeps it.
    EXPECT_OK(filter.resetParameters());
    EXPECT_TRUE(filter.isInPlaceTransform());
    EXPECT_FALSE(filter.isKeystoneDefined());
}

// Marks that already form an upright rectangle must give the identity, here both in the mapping
// and in pixels.
TEST_F(Keystone, LeavesARectangleAsItIsAndRendersAlikeOnBothPaths)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 120, 80});
    KXCoreFilterKeystone filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    filter.setTopLeft({10, 10});
    filter.setTopRight({110, 10});
    filter.setBottomLeft({10, 70});
    filter.setBottomRight({110, 70});
    expectPoint(filter.mapPointForward(0, {33, 44}), {33, 44}, 1e-3f);
    // In place, so that the output has the input's extent and the whole pictures can be compared.
    filter.setInPlaceTransformEnabled(true);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_TRUE(picturesMatch(result, pixels, 0.01f)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

using BarrelDistortion = RenderTest;

// Distances from the centre are measured against half the extent and raised to a power. The
// backward mapping, which sampling uses, applies the power; the forward one applies its inverse.
TEST_F(BarrelDistortion, BendsRadiallyAboutTheExtentsCentreAndBack)
{
    KXCoreFilterBarrelDistortion filter;
    filter.setInputImage(pictureAt({0, 0, 1000, 1000}).get());
    expectPoint(filter.mapPointBackward(0, {750, 500}), {750, 500}, 1e-3f);
    filter.setAmount(1);
    // A full amount stands for an exponent of 1.3.
    EXPECT_FLOAT_EQ(filter.mappedAmount(), 1.3f);
    // (750, 500) is at half the radius: 0.5 to the power 1.3 is about 0.406, so it samples at 500
    // + 203.1 = 703.1. The next check sends that point forward again.
    expectPoint(filter.mapPointBackward(0, {750, 500}), {500 + 500 * std::pow(0.5f, 1.3f), 500}, 0.01f);
    expectPoint(filter.mapPointForward(0, {703.1f, 500}), {750, 500}, 0.05f);
    // Radii of 0 and 1 are unchanged by any positive power, so the centre and the middles of the
    // edges stay where they are.
    for (const _KXPointF fixed : {_KXPointF {500, 500}, {1000, 500}, {500, 0}, {0, 500}})
        expectPoint(filter.mapPointBackward(0, fixed), fixed, 0.01f);
    // Straight above the centre the forward mapping takes the radius from the vertical offset.
    expectPoint(filter.mapPointForward(0, {500, 250}), {500, 500 - 500 * std::pow(0.5f, 1 / 1.3f)}, 0.01f);
    // The corners of the output sample beyond the input for a barrel, inside it for a pincushion.
    EXPECT_LT(filter.mapPointBackward(0, {0, 0}).x, 0);
    // A corner lies at a radius of 1.414, which the exponent 1.3 raises to about 1.57, so the
    // barrel sampled it near x = -55. With the sign turned round, the sample point moves inside.
    filter.setAmount(-1);
    EXPECT_GT(filter.mapPointBackward(0, {0, 0}).x, 0);

    // Neither square nor at the origin, so a centre or a radius taken from the wrong side or the
    // wrong corner would break the round trip.
    filter.setInputImage(pictureAt({-300, 200, 600, 400}).get());
    for (const float amount : {0.8f, -0.5f}) {
        filter.setAmount(amount);
        expectRoundTrip(filter, {-300, 200, 600, 400});
    }
    // What a tile samples holds every point of its outline mapped back.
    const _KXRectF tile {-100, 250, 80, 60};
    // A bent edge bulges past the box of the corners, so the region has to be found from the
    // outline. If it were too small, the tile would sample pixels it hasn't got.
    const _KXRectF needed = filter.roiForRect(0, tile);
    // Steps of an eighth are exact in floating point, so the loop reaches 1 and tests the corners
    // at the far ends too.
    for (float t = 0; t <= 1; t += 0.125f) {
        for (const _KXPointF p : {_KXPointF {tile.x + t * tile.width, tile.y},
                                  {tile.x + t * tile.width, tile.bottom()},
                                  {tile.x, tile.y + t * tile.height},
                                  {tile.right(), tile.y + t * tile.height}})
            EXPECT_TRUE(KXPointFInRectF(filter.mapPointBackward(0, p), needed));
    }
    EXPECT_NE(filter.description().find("BARREL DISTORTION filter<"), std::string::npos);
}

TEST_F(BarrelDistortion, LeavesThePictureAsItIsAtZero)
{
    // Starts off the origin, so an offset dropped on the way through the distortion would shift
    // the picture and show.
    const KXImagePtr pixels = makeTestPicture({20, -10, 90, 60});
    KXCoreFilterBarrelDistortion filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_TRUE(picturesMatch(result, pixels, 0.01f)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// A pixel whose centre is the distortion's centre stays as it is on the CPU, for a barrel and a pincushion: the middle
// pixel of a 5 by 5 picture is sampled at (2.5, 2.5), the extent's centre, whose radius of 0 raised to the pincushion's
// negative power would carry a not-a-number into the sampling.
TEST_F(BarrelDistortion, APixelOnTheCentreKeepsItsColourOnTheCPUForABarrelAndAPincushion)
{
    // Odd sides put the extent's centre in the middle of a pixel. With even sides it would fall
    // between pixels, and the case wouldn't arise.
    const _KXRect bounds {0, 0, 5, 5};
    const KXImagePtr picture = makeTestPicture(bounds);
    for (const float amount : {1.0f, -1.0f}) {
        SCOPED_TRACE(amount);
        KXCoreFilterBarrelDistortion filter;
        filter.setInputImage(KXCoreImage::imageFromKXImage(picture).get());
        filter.setAmount(amount);
        const KXImagePtr drawn = renderImage(filter.outputImage(), kOnCPU);
        ASSERT_TRUE(drawn);
        const _KXVec4F centre = KXImageGetPixel(drawn, 2, 2);
        const _KXVec4F expected = KXImageGetPixel(picture, 2, 2);
        // A not-a-number fails this comparison in whichever channel it appears.
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(centre[c], expected[c], 1e-3) << c;
    }
}

using ParametricKeystone = RenderTest;

// Two roads to no correction: sliders at their defaults, and an amount of 0 with other sliders
// moved.
TEST_F(ParametricKeystone, IsTheIdentityAtItsDefaultsAndAtAmountZero)
{
    KXCoreFilterParametricKeystone filter;
    filter.setInputImage(pictureAt({0, 0, 1000, 1000}).get());
    // Checks two opposite corners, a point inside and the extent, so a shift, a scale or a tilt
    // each show up in at least one of them.
    const auto expectIdentity = [&](const char* what) {
        for (const _KXPointF p : {_KXPointF {0, 0}, {1000, 1000}, {123, 456}})
            expectPoint(filter.mapPointForward(0, p), p, 0.01f);
        expectRect(extentOf(filter), {0, 0, 1000, 1000});
        SCOPED_TRACE(what);
    };
    expectIdentity("defaults");
    filter.setRotation(30);
    filter.setVerticalPerspective(0.7f);
    filter.setShear(0.4f);
    // The amount scales the whole correction, so at 0 the rotation, tilt and shear set just above
    // have no effect.
    filter.setAmount(0);
    const KXCoreFilterParametricKeystone::Params p = filter.params({0, 0, 1000, 1000});
    // Neutral is 0 for the angle and the tilt but 1 for the scale and the aspect ratio, so the
    // amount can't simply be multiplied into each of them.
    EXPECT_EQ(p.rotation, 0);
    EXPECT_EQ(p.scale, 1);
    EXPECT_EQ(p.aspectRatio, 1);
    EXPECT_EQ(p.perspectiveY, 0);
    expectIdentity("amount 0");
}

// At its defaults the keystone draws a wide picture in place on both paths: sharp columns near its far side stay where
// they are.
TEST_F(ParametricKeystone, DrawsAWidePictureInPlaceAtItsDefaults)
{
    // The width brings out small matrix errors: one part in 100,000 is 0.02 px at the far side and
    // would go unnoticed in a small picture.
    const KXImagePtr pixels = makeTestPicture({0, 0, 2000, 8});
    KXCoreFilterParametricKeystone filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_TRUE(picturesMatch(result, pixels, 0.01f)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// Pins down the scaling that comes along with a correction, which makes the corrected picture
// still cover its frame.
TEST_F(ParametricKeystone, RotatesAndCoversTheImageAndTiltsAboutTheCentre)
{
    KXCoreFilterParametricKeystone filter;
    filter.setInputImage(pictureAt({0, 0, 1000, 1000}).get());
    filter.setRotation(10);
    // Turning by 10 degrees alone would put the corner at (94.4, -79.2). The filter also enlarges
    // about the centre by cos 10 + sin 10 = 1.158, which the turned square needs to cover the
    // frame, and that gives (30.15, -171.01).
    expectPoint(filter.mapPointForward(0, {0, 0}), {30.15f, -171.01f}, 0.05f);
    expectPoint(filter.mapPointForward(0, {500, 500}), {500, 500}, 0.01f);
    expectRoundTrip(filter, {0, 0, 1000, 1000});
    // What a tile samples never leaves the input.
    expectRect(filter.roiForRect(0, {-50, -50, 1100, 1100}), {0, 0, 1000, 1000});

    filter.setRotation(0);
    filter.setVerticalPerspective(1);
    expectPoint(filter.mapPointForward(0, {0, 0}), {0, 0}, 0.05f);
    expectPoint(filter.mapPointForward(0, {1000, 0}), {1000, 0}, 0.05f);
    // The top edge keeps its place, while the bottom one runs from -998 to 1998 and lies 998 px
    // lower. Because the enlargement is large here, the tolerance is wider.
    expectPoint(filter.mapPointForward(0, {0, 1000}), {-998, 1998}, 0.5f);
    expectPoint(filter.mapPointForward(0, {1000, 1000}), {1998, 1998}, 0.5f);
    expectRoundTrip(filter, {0, 0, 1000, 1000});

    // At half scale the same correction, carried to the smaller frame.
    filter.setScaleFactor(0.5f);
    filter.setInputImage(pictureAt({0, 0, 500, 500}).get());
    // Half of (-998, 1998): the tilt has to be adapted to the smaller frame, since perspective
    // terms are per pixel and don't carry over unchanged.
    expectPoint(filter.mapPointForward(0, {0, 500}), {-499, 999}, 0.3f);

    // The sliders at their ends stay invertible, so that both directions agree.
    filter.setScaleFactor(1);
    filter.setInputImage(pictureAt({0, 0, 1000, 1000}).get());
    // Doubles the sliders that follow, and the vertical tilt of 1 from above is still in force, so
    // several extremes act at once.
    filter.setAmount(2);
    filter.setHorizontalPerspective(-1);
    filter.setRotation(45);
    filter.setShear(1);
    filter.setAspect(-1);
    filter.setScale(0.5f);
    filter.setTranslateX(1);
    const _KXMatrix4x4F m = filter.transformMatrix();
    // An infinity or a not-a-number in one entry would spread to each point mapped through the
    // matrix.
    for (const float v : m.m)
        EXPECT_TRUE(std::isfinite(v));
    // Takes a point off the centre, whose way there and back goes through turn, tilt, shear and
    // shift together.
    const _KXPointF centre = filter.mapPointForward(0, {400, 600});
    expectPoint(filter.mapPointBackward(0, centre), {400, 600}, 0.05f);
}

// Works on the records and matrices directly, with no input image. Sliders become a record of
// parameters, a record becomes a matrix, and both steps are taken back again.
TEST(ParametricKeystoneAlgebra, TurnsSlidersIntoARecordAndBack)
{
    KXCoreFilterParametricKeystone filter;
    const _KXRectF r {0, 0, 1000, 800};
    filter.setAspect(0.5f);
    // The slider and the ratio are related unevenly: a positive value s gives 1 / (1 + s), a
    // negative one gives 1 - s. So 0.5 gives 1 / 1.5 and -0.5 gives 1.5, which makes the two ends
    // mirror each other.
    EXPECT_FLOAT_EQ(filter.params(r).aspectRatio, 1 / 1.5f);
    filter.setAspect(-0.5f);
    EXPECT_FLOAT_EQ(filter.params(r).aspectRatio, 1.5f);
    filter.setTranslateX(1);
    // The slider is relative and the record is in pixels, so the conversion needs the rectangle: 1
    // stands for 600 px on this one.
    EXPECT_FLOAT_EQ(filter.params(r).translationX, 600);

    filter.setAmount(2);
    filter.setRotation(45);
    filter.setAspect(0.5f);
    KXCoreFilterParametricKeystone::Params p = filter.params(r);
    // The amount is already worked into the record: 2 x 45 degrees is 90, or half of pi in
    // radians.
    EXPECT_NEAR(p.rotation, std::numbers::pi_v<float> / 2, 1e-6);
    // A record has no separate amount, so reading one back sets the amount to 1 and puts the full
    // effect into the sliders. Leaving it at 2 would apply the doubling twice.
    filter.setParams(p, r);
    EXPECT_EQ(filter.amount(), 1);
    EXPECT_NEAR(filter.rotation(), 90, 1e-4);
    EXPECT_NEAR(filter.aspect(), 1.0f, 1e-5); // Amount 2 doubled the slider.
    // Fields left out take their neutral defaults, so this reads the aspect alone: a ratio of 1.5
    // comes back as -0.5, the reverse of the conversion above.
    filter.setParams({.aspectRatio = 1.5f}, r);
    EXPECT_NEAR(filter.aspect(), -0.5f, 1e-6);

    // A neutral record composes to a default matrix exactly, without rounding, so an untouched
    // keystone adds no error of its own.
    EXPECT_EQ(KXCoreFilterParametricKeystone::compose({}), _KXMatrix4x4F {});
    // The values are given in the order rotation, scale, aspect ratio, shear, the two perspective
    // terms, then the translations. None is neutral, so a term that leaks into another shows.
    const KXCoreFilterParametricKeystone::Params record {0.3f, 1.7f, 0.8f, 0.2f, 1e-4f, -2e-4f, 30, -12};
    const KXCoreFilterParametricKeystone::Params back
        = KXCoreFilterParametricKeystone::decompose(KXCoreFilterParametricKeystone::compose(record));
    EXPECT_NEAR(back.rotation, record.rotation, 1e-5);
    EXPECT_NEAR(back.scale, record.scale, 1e-4);
    EXPECT_NEAR(back.aspectRatio, record.aspectRatio, 1e-4);
    EXPECT_NEAR(back.shear, record.shear, 1e-4);
    // The perspective terms are around 1e-4, so they need a far tighter margin than the others; at
    // 1e-4 even a lost term would pass.
    EXPECT_NEAR(back.perspectiveX, record.perspectiveX, 1e-8);
    EXPECT_NEAR(back.perspectiveY, record.perspectiveY, 1e-8);
    EXPECT_NEAR(back.translationX, record.translationX, 1e-3);
    // Without a rotation, or with one just off zero as a fit of nearly upright corners gives, the shear still comes
    // back, rather than 0/0 or the rounding of its entries over the sine of the angle.
    for (const float angle : {0.0f, 1e-5f, -3e-4f, 2e-3f}) {
        // Just the first four fields are set. Perspective and translation stay neutral, so the
        // check is about separating shear from a tiny angle.
        const KXCoreFilterParametricKeystone::Params sheared {angle, 1.3f, 0.9f, 0.25f};
        EXPECT_NEAR(KXCoreFilterParametricKeystone::decompose(KXCoreFilterParametricKeystone::compose(sheared)).shear,
                    0.25f, 1e-5)
            << angle;
    }
}

// Fits the sliders to a marked trapezoid, then gives marks that can't be fitted.
TEST_F(ParametricKeystone, FitsMarkedCornersOntoAnUprightRectangle)
{
    KXCoreFilterParametricKeystone filter;
    filter.setInputImage(pictureAt({0, 0, 1000, 1000}).get());
    const _KXRectF r {0, 0, 1000, 1000};
    filter.setKeystoneCorners({100, 0}, {900, 0}, {0, 1000}, {1000, 1000}, r);
    EXPECT_EQ(filter.topLeft().x, 100);
    const _KXPointF tl = filter.mapPointForward(0, {100, 0});
    const _KXPointF tr = filter.mapPointForward(0, {900, 0});
    const _KXPointF bl = filter.mapPointForward(0, {0, 1000});
    const _KXPointF br = filter.mapPointForward(0, {1000, 1000});
    // The four checks together say that the mapped corners form an upright rectangle: each pair
    // along an edge shares its x or its y.
    EXPECT_NEAR(tl.y, tr.y, 0.05);
    EXPECT_NEAR(bl.y, br.y, 0.05);
    EXPECT_NEAR(tl.x, bl.x, 0.05);
    EXPECT_NEAR(tr.x, br.x, 0.05);
    // The proportions come from the mean of the two widths, (800 + 1000) / 2 = 900, over the
    // length of the slanted sides, the root of 100 squared plus 1000 squared, 1004.99.
    EXPECT_NEAR((tr.x - tl.x) / (bl.y - tl.y), 900 / 1004.99, 1e-3);
    // The rectangle's middle stays on the frame's middle, so the correction doesn't push the
    // picture to one side.
    EXPECT_NEAR((tl.x + br.x) / 2, 500, 0.05);

    // One missing corner drops the whole fit: the sliders go back to their defaults, and the
    // corners that were given are unset as well.
    filter.setKeystoneCorners({100, 0}, {900, 0}, KXCoreFilterParametricKeystone::kUnsetCorner, {1000, 1000}, r);
    EXPECT_TRUE(filter.isDefault());
    EXPECT_TRUE(KXPointFEqual(filter.topLeft(), KXCoreFilterParametricKeystone::kUnsetCorner));

    // Three corners on a line fix no projective map: the sliders stay finite and the picture unchanged.
    filter.setKeystoneCorners({0, 0}, {500, 0}, {1000, 0}, {300, 700}, r);
    for (const _KXPointF p : {_KXPointF {0, 0}, {700, 300}})
        expectPoint(filter.mapPointForward(0, p), p, 0.05f);
}

// A crop moves the picture off the origin, and four quarter turns about each step's own centre
// must bring it back exactly. An error of half a pixel in one turn would add up over the four.
TEST_F(RotationTransform, FourQuarterTurnsAfterACropReturnToTheStart)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 96, 64});
    KXCoreFilterCrop crop;
    crop.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    crop.setCropRect({8, 4, 80, 56});
    KXSharedPtrCpp<KXCoreImage> image = crop.outputImage();
    // The reference is the cropped picture rendered before the turns, as the crop itself is not
    // what is tested here.
    const KXImagePtr cropped = renderImage(image, kOnCPU);
    ASSERT_TRUE(cropped);
    // Holds on to the filters, since the last image is rendered after the loop in which they are
    // made.
    std::vector<KXSharedPtrCpp<KXCoreFilter>> turns;
    for (int step = 0; step < 4; ++step) {
        auto turn = KXMakeShared<KXCoreFilterRotationTransform>();
        turn->setInputImage(image.get());
        turn->setAngle(90);
        image = turn->outputImage();
        ASSERT_TRUE(image);
        // The centre (48, 32) stays put. A quarter turn of 80 by 56 about it runs from 20 to 76
        // across and from -8 to 72 down, and the next turn restores the crop's rectangle.
        expectRect(image->extent(), step % 2 ? _KXRectF {8, 4, 80, 56} : _KXRectF {20, -8, 56, 80});
        turns.push_back(turn);
    }
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(image, path);
        ASSERT_TRUE(result);
        // The GPU keeps each of the four passes in a half-float texture, and samples it again.
        const float tolerance = path == kOnCPU ? kHalfFloatTolerance : 8 * kHalfFloatTolerance;
        EXPECT_TRUE(picturesMatch(result, cropped, tolerance)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// The quad's vertices are placed over the photo's extent: without a photo, or without a record to fill, nothing is
// written and the call is refused.
// A rectangle whose edges are too short to be sampled at whole units maps by its corners: with no sample the range
// would stay at its starting extremes, a rectangle of infinite negative size.
TEST_F(BarrelDistortion, ARectangleTooThinToSampleMapsByItsCorners)
{
    KXCoreFilterBarrelDistortion filter;
    const KXImagePtr picture = makeTestPicture({0, 0, 40, 30});
    filter.setInputImage(KXCoreImage::imageFromKXImage(picture).get());
    filter.setAmount(0.5f);
    // No width, no height, and less than a unit both ways: the three ways for an edge to hold no
    // whole step.
    for (const _KXRectF thin : {_KXRectF {5, 6, 0, 10}, _KXRectF {5, 6, 10, 0}, _KXRectF {5, 6, 0.5f, 0.5f}}) {
        SCOPED_TRACE(testing::Message() << thin.width << "x" << thin.height);
        for (const _KXRectF mapped : {filter.mapRectForward(0, thin), filter.mapRectBackward(0, thin)}) {
            EXPECT_TRUE(std::isfinite(mapped.x) && std::isfinite(mapped.y));
            EXPECT_GE(mapped.width, 0);
            EXPECT_GE(mapped.height, 0);
            // Also catches an infinite size, which is not below 40 and which the checks for a size
            // of at least 0 would let through.
            EXPECT_LT(mapped.width + mapped.height, 40);
        }
    }
}

// The two refusals have codes of their own: a missing photo is told apart from a missing record,
// and in the first case the record is left without vertices.
TEST_F(BarrelDistortion, VertexDataNeedsItsPhotoAndARecord)
{
    KXCoreFilterBarrelDistortion filter;
    KXGPUVertexData data;
    EXPECT_EQ(filter.vertexData({0, 0, 4, 4}, &data), kKXErrNoObject);
    EXPECT_EQ(data.vertexCount(), 0);
    const KXImagePtr picture = makeTestPicture({0, 0, 4, 4});
    filter.setInputImage(KXCoreImage::imageFromKXImage(picture).get());
    EXPECT_EQ(filter.vertexData({0, 0, 4, 4}, nullptr), kKXErrUnexpected);
}
