/*
 * Checks a filter that either paints a sky texture above a horizon or, in its foreground role,
 * lights the photo and mirrors the sky below the line. Rendering tests compare worked pixel values
 * and the two render paths, at 8 bits as well as in floats. Others skip rendering and examine the
 * texture's placement, the derived amounts, the archive and the choice of texture file.
 * Throughout, input 0 is the photo and input 1 the sky texture, while the horizon is a fraction of
 * the photo's height measured from the bottom edge.
 */
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSky.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/EffectTextures.h"
#include "Tests/Support/FilterTest.h"

namespace {

// The files are written under this name and the cases ask for the texture by it, so both must use
// the one constant.
constexpr CFStringRef kTestSky = CFSTR("Test Sky.png");

/// Installs a generated sky, small and full size, under the default category.
void installTestSky(KXCoreFilterSky&)
{
    // A static local is set up once per process, so the files are written on the first call and
    // later calls only check the stored result. The && stops at the first failure, and that
    // failure is then reported to each later caller as well.
    static const bool installed
        = writeEffectTexture(kKXProductSupportSky, CFSTR("Clouds"), kTestSky, makeSkyPicture(160, 90).get())
       && writeEffectTexture(kKXProductSupportSkySmall, CFSTR("Clouds"), kTestSky, makeSkyPicture(80, 45).get());
    ASSERT_TRUE(installed);
}

// The case's inputs 1 and 2 arrive as ordinary test pictures and are passed on as the sky mask and
// the transformed mask. That is why the cases that use this setup ask for 3 inputs.
void foregroundWithMasks(KXCoreFilterSky& filter)
{
    installTestSky(filter);
    filter.setForeground(true);
    filter.setSkyMask(filter.inputImageAtIndex(1));
    filter.setTransformedMask(filter.inputImageAtIndex(2));
}

// Only the first planes of the colour are written. With one plane the fill covers plane 0 alone
// and the remaining components are ignored, which is enough for tests that care about the extent
// and not the colour.
KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, _KXVec4F color, int planes = 4)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, planes);
    KXImageFillColor(pixels, color, 0, planes - 1);
    return KXCoreImage::imageFromKXImage(pixels);
}

/// What the sky role only stores, or leaves to the foreground: the user flag finds no user's file, so the texture
/// stays; the fill can't widen a texture that covers the photo already.
const std::vector<CFStringRef> kSkyRoleInert {
    kKXSkyUserTexture,    kKXSkyMaskMethod,       kKXSkyLightingEnable,   kKXSkyLightingMode,
    kKXSkyLightingAmount, kKXSkyLightingEdges,    kKXSkyLightingDistance, kKXSkyReflectionEnable,
    kKXSkyReflectionMode, kKXSkyReflectionAmount, kKXSkyReflectionShift,  kKXSkyFillReflection,
};
// Much shorter than the sky role's list, because the lighting and reflection settings do act in
// the foreground role.
const std::vector<CFStringRef> kForegroundInert {kKXSkyUserTexture, kKXSkyMaskMethod, kKXSkyBlurAngle};
/// With the lighting off, and a reflection that already fills the photo below the line.
const std::vector<CFStringRef> kOverlayInert {
    kKXSkyUserTexture,    kKXSkyMaskMethod,    kKXSkyBlurAngle,        kKXSkyLightingMode,
    kKXSkyLightingAmount, kKXSkyLightingEdges, kKXSkyLightingDistance, kKXSkyFillReflection,
};

} // namespace

// The first two cases paint the sky with haze of opposite signs. The other two draw the
// foreground, first with lighting and a reflection together, then with the reflection alone. Each
// pairs with the inert list of its role, and the overlay case needs a list of its own because it
// turns the lighting off.
INSTANTIATE_FILTER_TESTS(
    Sky,
    filterCase<KXCoreFilterSky>("SkyRole",
                                {{kKXSkyTextureName, kTestSky},
                                 {kKXSkyHorizon, 0.4f},
                                 {kKXSkyOpacity, 0.8f},
                                 {kKXSkyWarmth, 0.4f},
                                 {kKXSkyHaze, 0.3f},
                                 {kKXSkyBrightness, -0.3f},
                                 {kKXSkyScale, 0.2f},
                                 {kKXSkyShiftHorizon, 0.1f},
                                 {kKXSkyFlipHorizontal, true},
                                 {kKXSkyLevel, 10},
                                 {kKXSkyBlurAmount, 0.6f},
                                 {kKXSkyBlurAngle, 30}},
                                {.tolerance = 0.01f, .outliers = 0.02f, .inertParams = kSkyRoleInert}, installTestSky),
    filterCase<KXCoreFilterSky>("HazeAsSaturation",
                                {{kKXSkyTextureName, kTestSky},
                                 {kKXSkyHorizon, 0.3f},
                                 {kKXSkyHaze, -0.6f},
                                 {kKXSkyBlurAmount, 0.6f},
                                 {kKXSkyBlurAngle, -60},
                                 {kKXSkyFillReflection, false}},
                                {.tolerance = 0.01f, .outliers = 0.02f, .inertParams = kSkyRoleInert}, installTestSky),
    filterCase<KXCoreFilterSky>("Foreground",
                                {{kKXSkyTextureName, kTestSky},
                                 {kKXSkyHorizon, 0.8f},
                                 {kKXSkyReflectionEnable, true},
                                 {kKXSkyReflectionMode, 1},
                                 {kKXSkyReflectionAmount, 0.7f},
                                 {kKXSkyReflectionShift, 0.1f},
                                 {kKXSkyLightingAmount, 0.3f},
                                 {kKXSkyLightingEdges, 0.6f},
                                 {kKXSkyLightingMode, 1},
                                 {kKXSkyLightingDistance, 0.3f},
                                 {kKXSkyLightingColor, _KXVec3F {0.9f, 0.6f, 0.3f}},
                                 {kKXSkyFillReflection, false}},
                                {.inputs = 3, .tolerance = 0.01f, .outliers = 0.02f, .inertParams = kForegroundInert},
                                foregroundWithMasks),
    filterCase<KXCoreFilterSky>("ForegroundOverlay",
                                {{kKXSkyTextureName, kTestSky},
                                 {kKXSkyHorizon, 0.6f},
                                 {kKXSkyReflectionEnable, true},
                                 {kKXSkyReflectionMode, 0},
                                 {kKXSkyLightingEnable, false}},
                                {.inputs = 3, .tolerance = 0.01f, .outliers = 0.02f, .inertParams = kOverlayInert},
                                foregroundWithMasks));

using Sky = RenderTest;

// The sky must match the texture pixel for pixel above the line, and the photo must come through
// below it.
TEST_F(Sky, ReplacesTheSkyAboveTheHorizonAndLeavesThePhotoBelowIt)
{
    const _KXVec4F grey {0.3f, 0.35f, 0.4f, 1};
    const KXImagePtr sky = makeSkyPicture(64, 32);
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterSky filter;
        filter.setInputImage(flat({0, 0, 64, 48}, grey).get());
        filter.setSkyImage(KXCoreImage::imageFromKXImage(sky).get());
        // The line falls at y = 24. The scale is the larger of 64 / 64 and 24 / 32, so it is 1 and
        // no resampling blurs the comparison.
        filter.setHorizon(0.5f);
        filter.setFillReflection(false);
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // Covering 64 pixels of width, the texture is its own size, from y = -8 down to the line at y = 24.
        for (const auto& [x, y] : {std::pair {5, 3}, std::pair {40, 12}, std::pair {60, 20}}) {
            // The texture's top is 8 rows above the photo's, so photo pixel (5, 3) shows texture
            // pixel (5, 11).
            const _KXVec4F expected = KXImageGetPixel(sky, x, y + 8);
            const _KXVec4F got = KXImageGetPixel(result, x, y);
            EXPECT_NEAR(got.x, expected.x, 4e-3) << x << "," << y << " " << path;
            EXPECT_NEAR(got.z, expected.z, 4e-3) << x << "," << y << " " << path;
            EXPECT_NEAR(got.w, 1, 1e-3);
        }
        // Row 25 is just past the line and (63, 47) is the last pixel of the photo, so both ends
        // of the ground are covered.
        for (const auto& [x, y] : {std::pair {5, 25}, std::pair {40, 40}, std::pair {63, 47}}) {
            const _KXVec4F got = KXImageGetPixel(result, x, y);
            EXPECT_NEAR(got.x, grey.x, 2e-3) << "the photo below the line, " << path;
            EXPECT_NEAR(got.z, grey.z, 2e-3);
            EXPECT_NEAR(got.w, 1, 1e-3) << "never transparent";
        }
    }
}

TEST_F(Sky, LightsTheForegroundDownToItsDistanceBelowTheLine)
{
    // The filter's local owner goes away when the lambda returns, so the image it returns must
    // keep alive whatever the later render needs.
    const auto lit = [](int mode) {
        auto filter = KXMakeShared<KXCoreFilterSky>();
        filter->setInputImage(flat({0, 0, 32, 40}, {0.5f, 0.5f, 0.5f, 1}).get());
        filter->setSkyImage(flat({0, 0, 32, 16}, {1, 1, 1, 1}).get());
        filter->setForeground(true);
        filter->setHorizon(0.5f);
        filter->setLightingAmount(0.3f);
        // No edge light, so the plain lighting amount is the only term. The distance of 0 doesn't
        // mean no fade: it maps to a quarter, as the test of the derived amounts shows.
        filter->setLightingEdges(0);
        filter->setLightingDistance(0);
        filter->setLightingMode(mode);
        // Black is the telling colour: multiplying by it darkens, while screening with it changes
        // nothing, so the two modes can't be confused.
        filter->setLightingColor({0, 0, 0});
        return filter->outputImage();
    };
    for (const auto path : {kOnCPU, kOnGPU}) {
        for (const int mode : {0, 1}) {
            const KXImagePtr result = renderImage(lit(mode), path);
            ASSERT_TRUE(result) << "lighting mode " << mode;
            // Black multiplies the photo to 70 % at and above the line (y = 20), and screens it not at all. The
            // fade runs over a quarter of the horizon's height, 5 pixels, and is weighed at the pixels' centres: half
            // way down it at row 22.
            const float above = mode == 0 ? 0.35f : 0.5f;
            EXPECT_NEAR(KXImageGetPixel(result, 10, 4).x, above, 2e-3) << mode << " " << path;
            // The centre of row 22 is at 22.5, which is 2.5 of the 5 pixels below the line. Half
            // of the 0.3 is left, giving 0.5 x (1 - 0.15) = 0.425. Row 30 is past the end of the
            // fade at y = 25 and keeps its 0.5.
            EXPECT_NEAR(KXImageGetPixel(result, 10, 22).x, mode == 0 ? 0.425f : 0.5f, 2e-3) << mode << " " << path;
            EXPECT_NEAR(KXImageGetPixel(result, 10, 30).x, 0.5f, 2e-3) << mode << " " << path;
        }
    }
    // A mode outside the two, from a damaged archive, is refused on the CPU; the screen takes it as a weight between
    // the two steps and goes on past screening: 0.5 + 0.3 x (2 x 0.5 - 0.5).
    KXCorePixelJob job(lit(2), kOnCPU);
    // The job is run directly because its error code is what matters here; a rendered image would
    // tell only success or failure.
    EXPECT_EQ(KXCorePixelCreator::sharedInstance()->renderJobSync(&job), kKXErrGeneric);
    const KXImagePtr onScreen = renderImage(lit(2), kOnGPU);
    ASSERT_TRUE(onScreen);
    EXPECT_NEAR(KXImageGetPixel(onScreen, 10, 4).x, 0.65f, 2e-3);
}

// The edge term follows the sky mask; without one there are no sky edges to light, whatever the photo's colours.
TEST_F(Sky, WithoutASkyMaskTheEdgesLightNothing)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterSky filter;
        filter.setInputImage(flat({0, 0, 32, 40}, {0.9f, 0.2f, 0.2f, 1}).get());
        filter.setSkyImage(flat({0, 0, 32, 16}, {1, 1, 1, 1}).get());
        filter.setForeground(true);
        filter.setHorizon(0.5f);
        // With the plain amount at 0, the edge light is the only thing that could darken the
        // photo. At 0.8 with black it would be plain to see in a red of 0.9, so an unchanged pixel
        // shows that the term is off.
        filter.setLightingAmount(0);
        filter.setLightingEdges(0.8f);
        filter.setLightingMode(0);
        filter.setLightingColor({0, 0, 0});
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 10, 4).x, 0.9f, 2e-3) << path;
        EXPECT_NEAR(KXImageGetPixel(result, 10, 4).y, 0.2f, 2e-3) << path;
    }
}

// Looks at the rows where the texture begins or ends. There the two paths must agree, and the
// pixel must be a mix of texture and photo, not wholly one or the other.
TEST_F(Sky, FadesTheTextureAtItsEdgesAsTheScreenDoes)
{
    struct Case {
        const char* what;
        bool foreground;
        bool fill;
        _KXRect photo;
        _KXRect texture;
    };
    // A tall sky role places a texture 2000 pixels high, whose thousandth still spans the rows either side of its top
    // and bottom edges; the reflection fades over 5 % of its 32 pixels, at the line and, without fill, at its end.
    for (const Case& c : {Case {"a tall sky", false, false, {0, 0, 8, 4000}, {0, 0, 8, 16}},
                          Case {"a reflection with fill", true, true, {0, 0, 16, 64}, {0, 0, 16, 16}},
                          Case {"a reflection without fill", true, false, {0, 0, 16, 64}, {0, 0, 16, 16}}}) {
        KXCoreFilterSky filter;
        filter.setInputImage(flat(c.photo, {0.1f, 0.2f, 0.3f, 1}).get());
        filter.setSkyImage(flat(c.texture, {0.9f, 0.8f, 0.4f, 1}).get());
        filter.setHorizon(0.5f);
        filter.setFillReflection(c.fill);
        filter.setForeground(c.foreground);
        // The lighting and reflection settings are made for all three cases, but the sky role
        // ignores them, so one block serves both roles.
        filter.setLightingEnable(false);
        filter.setReflectionEnable(true);
        filter.setReflectionMode(1);
        filter.setReflectionAmount(1);
        const KXSharedPtrCpp<KXCoreImage> out = filter.outputImage();
        const KXImagePtr cpu = renderImage(out, kOnCPU);
        const KXImagePtr gpu = renderImage(out, kOnGPU);
        ASSERT_TRUE(cpu && gpu) << c.what;
        EXPECT_TRUE(picturesMatch(cpu, gpu, 2 * kHalfFloatTolerance)) << c.what;
        const int line = c.photo.height / 2;
        // The sky ends in the row above the line, while the reflection starts in the row on it.
        // For the tall sky that is row 1999, for the reflections row 32.
        const float edge = KXImageGetPixel(cpu, 4, c.foreground ? line : line - 1).x;
        // The photo's red is 0.1 and the texture's 0.9, so a red strictly between the bounds can
        // only come from blending the two.
        EXPECT_GT(edge, 0.1f + 0.01f) << c.what << ": the edge row shows some of the texture";
        EXPECT_LT(edge, c.foreground ? 0.9f : 0.85f) << c.what << ": and some of the photo";
    }
}

// The CPU works in steps on 8-bit pixels, so rounding in between could drift away from the kernel.
// The four cases combine the adjustments with both signs of warmth, haze and brightness.
TEST_F(Sky, TheStepsAgreeWithTheKernelAtEightBits)
{
    const KXSharedPtrCpp<KXCoreImage> photo
        = KXCoreImage::imageFromKXImage(makeTestPicture({0, 0, 96, 64}, {.depth = 8}).get());
    const KXSharedPtrCpp<KXCoreImage> texture = KXCoreImage::imageFromKXImage(makeSkyPicture(48, 24).get());
    struct Case {
        const char* what;
        bool foreground;
        float horizon, opacity, warmth, haze, brightness;
    };
    for (const Case& c : {Case {"an adjusted sky", false, 0.4f, 0.9f, 0.5f, 0.3f, -0.4f},
                          Case {"a saturated, brightened sky", false, 0.6f, 0.7f, -0.7f, -0.6f, 0.5f},
                          Case {"an opaque sky over the whole photo", false, 0, 1, 0.3f, 0, 0.2f},
                          Case {"a lit foreground with its reflection", true, 0.5f, 0.8f, 0.4f, 0.5f, 0.3f}}) {
        KXCoreFilterSky filter;
        filter.setInputImage(photo.get());
        filter.setSkyImage(texture.get());
        filter.setHorizon(c.horizon);
        filter.setOpacity(c.opacity);
        filter.setWarmth(c.warmth);
        filter.setHaze(c.haze);
        filter.setBrightness(c.brightness);
        if (c.foreground) {
            filter.setForeground(true);
            // The mask is needed for the edge light set below to act at all; without a sky mask
            // that term is nothing.
            filter.setSkyMask(makeTestImage({0, 0, 96, 64}, {.depth = 8, .variant = 1}).get());
            filter.setReflectionEnable(true);
            filter.setReflectionMode(5);
            filter.setLightingMode(1);
            filter.setLightingEdges(0.6f);
            filter.setLightingColor({0.9f, 0.6f, 0.3f});
        }
        const KXSharedPtrCpp<KXCoreImage> out = filter.outputImage();
        const KXImagePtr cpu = renderImage(out, kOnCPU);
        const KXImagePtr gpu = renderImage(out, kOnGPU);
        ASSERT_TRUE(cpu && gpu) << c.what;
        // The CPU result must stay at the photo's 8 bits. A deeper result could pass the
        // comparison below without showing any rounding.
        EXPECT_EQ(KXImageGetDepth(cpu), 8) << c.what;
        EXPECT_TRUE(picturesMatch(cpu, gpu, 2 * kHalfFloatTolerance)) << c.what;
    }
}

// The sky is painted into a deeper photo at the photo's depth, not cut to the 8 bits of a texture with alpha: the
// ground below the horizon keeps a grey that lies between two 8-bit steps.
TEST_F(Sky, ADeeperPhotoKeepsItsDepthUnderAnEightBitSky)
{
    // Lies between the steps 128 and 129. Cut to 8 bits it would become 128 / 255, off by 0.4 /
    // 255, which is four times the tolerance used at the end.
    constexpr float kGrey = 128.4f / 255;
    KXCoreFilterSky filter;
    const KXImagePtr photo = KXImageMake({0, 0, 48, 32}, 16, 3);
    KXImageFillColor(photo, {kGrey, kGrey, kGrey, 1}, 0, 2);
    filter.setInputImage(KXCoreImage::imageFromKXImage(photo).get());
    // The sky is shallower than the photo and has an alpha plane, while the photo has three planes
    // and none. The result must take its depth from the photo.
    const KXImagePtr sky = KXImageMake({0, 0, 48, 24}, 8, 4);
    KXImageFillColor(sky, {0.2f, 0.4f, 0.9f, 1}, 0, 3);
    filter.setSkyImage(KXCoreImage::imageFromKXImage(sky).get());
    filter.setHorizon(0.5f);
    filter.setOpacity(0.8f);
    const KXImagePtr out = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(out);
    EXPECT_GT(KXImageGetDepth(out), 8);
    // The line is at y = 16, so row 30 is well inside the ground that the sky doesn't touch.
    EXPECT_NEAR(KXImageGetPixel(out, 2, 30).y, kGrey, 0.1f / 255);
}

// The lighting's fade is a share of the horizon's height. At horizon 0 that height is 0, and so is
// the length the fade would be divided by.
TEST_F(Sky, AHorizonOnTheBottomEdgeLightsEverythingWithoutDividingByZero)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterSky filter;
        filter.setInputImage(flat({0, 0, 16, 16}, {0.5f, 0.5f, 0.5f, 1}).get());
        filter.setSkyImage(flat({0, 0, 16, 16}, {0.2f, 0.4f, 0.8f, 1}).get());
        filter.setForeground(true);
        filter.setHorizon(0);
        filter.setLightingAmount(0.5f);
        filter.setLightingColor({0, 0, 0});
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // The whole photo is above the line, so the top, middle and last rows are all fully lit:
        // 0.5 x (1 - 0.5) = 0.25.
        for (const int y : {0, 8, 15})
            EXPECT_NEAR(KXImageGetPixel(result, 4, y).x, 0.25f, 2e-3) << y << " " << path;
    }
}

TEST(SkyPlacement, CoversThePhotoAboveTheLineAndMirrorsBelowIt)
{
    // Nothing is rendered here. The placement needs only the extents of the photo and the texture,
    // so single-plane black images will do.
    KXCoreFilterSky filter;
    filter.setInputImage(flat({0, 0, 300, 200}, {0, 0, 0, 1}, 1).get());
    filter.setInputImageAtIndex(1, flat({0, 0, 100, 100}, {0, 0, 0, 1}, 1).get());
    filter.setHorizon(0.25f);
    filter.setFillReflection(false);
    // k = max(300 / 100, 0.75 * 200 / 100): 300 pixels square, centred, its bottom edge at y = 150.
    KXAffineTransform m = filter.textureTransform();
    EXPECT_FLOAT_EQ(m.a, 3);
    EXPECT_FLOAT_EQ(m.d, 3);
    EXPECT_FLOAT_EQ(m.tx, 0);
    // The texture's lower edge belongs on the line at y = 150, and it is 300 pixels high, so it
    // starts at 150 - 300 = -150.
    EXPECT_FLOAT_EQ(m.ty, -150);
    filter.setFillReflection(true);
    // Filling can only enlarge a texture that falls short. This one already covers the photo, so
    // the transform must be the same.
    EXPECT_EQ(filter.textureTransform(), m);

    // The scale is now the larger of 300 / 400 and 100 / 100, which is 1. The height decides, and
    // the width overhangs the photo.
    filter.setInputImageAtIndex(1, flat({0, 0, 400, 100}, {0, 0, 0, 1}, 1).get());
    filter.setHorizon(0.5f);
    filter.setFillReflection(false);
    EXPECT_FLOAT_EQ(filter.textureTransform().a, 1);
    // A scale setting of 1 doubles the covering size, as the setting counts on top of it; 0 leaves
    // that size as it is.
    filter.setScale(1);
    EXPECT_FLOAT_EQ(filter.textureTransform().a, 2);
    filter.setScale(-5);
    EXPECT_FLOAT_EQ(filter.textureTransform().a, 1) << "a scale from an archive below 0 can't shrink it to nothing";
    // Set back to 0 so that the flip and the mirroring below are measured at a scale of 1.
    filter.setScale(0);

    // 400 pixels centred on 300 overhang by 50 on each side. Flipped, the texture's x = 0 lands on
    // 350 and x = 400 on -50, so the offset is the right edge and not the left.
    filter.setFlipHorizontal(true);
    m = filter.textureTransform();
    EXPECT_FLOAT_EQ(m.a, -1);
    EXPECT_FLOAT_EQ(m.tx, 350) << "still centred: the texture runs from -50 to 350";
    filter.setFlipHorizontal(false);

    filter.setForeground(true);
    filter.setReflectionShift(0.2f);
    filter.setShiftHorizon(0.1f);
    m = filter.textureTransform();
    EXPECT_FLOAT_EQ(m.d, -1);
    // The mirrored texture's top edge lies on y = 200 - (0.5 + 0.2 - 0.1) * 200 = 80.
    const _KXRectF placed = KXAffineTransformTransformRectF(m, {0, 0, 400, 100});
    EXPECT_FLOAT_EQ(placed.y, 80);
    EXPECT_FLOAT_EQ(placed.height, 100);
}

// Covers the values that the filter works out from its settings: its name, the effective lighting,
// whether a foreground is needed and which textures it asks for.
TEST(SkyFilter, NamesItsModeAndDerivesItsAmounts)
{
    KXCoreFilterSky filter;
    // The ending of the name depends on the role first. Only in the foreground role does it follow
    // the reflection mode, and a mode without an entry takes the overlay's ending.
    EXPECT_EQ(filter.name(), "Sky-mron");
    filter.setForeground(true);
    EXPECT_EQ(filter.name(), "Sky-revo");
    filter.setReflectionMode(9);
    EXPECT_EQ(filter.name(), "Sky-revo") << "outside the table reads as overlay";
    filter.setReflectionMode(6);
    EXPECT_EQ(filter.name(), "Sky-tiLh");

    filter.setLightingAmount(0.5f);
    filter.setOpacity(0.5f);
    // The getter returns the set amount times the opacity, 0.5 x 0.5 = 0.25, and not the value
    // that was stored. At opacity 0 the light vanishes along with the sky, so no foreground is
    // needed.
    EXPECT_FLOAT_EQ(filter.lightingAmount(), 0.25f);
    filter.setOpacity(0);
    EXPECT_FALSE(filter.needsForeground());
    filter.setLightingDistance(0);
    // The lowest setting still gives a fade a quarter of the horizon's height long.
    EXPECT_FLOAT_EQ(filter.lightingDistanceMapped(), 0.25f);

    std::vector<t_KXCoreStackAsset> assets;
    KXCoreFilterSky().requiredAssets(assets);
    // The count is asserted, not just expected, because the lines below index both entries. The
    // full-size folder comes first and the small one second.
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].type, kKXProductSupportSky);
    EXPECT_EQ(assets[0].name, QStringLiteral("Clouds/"));
    EXPECT_EQ(assets[1].type, kKXProductSupportSkySmall);
    EXPECT_EQ(assets[1].name, QStringLiteral("Clouds/Small/"));
    EXPECT_EQ(assets[1].factory, 1);
}

// What the sky refuses rather than write through, each with its code, and the placement it takes rather than divide
// by a texture of no area: the identity, whose region stays finite.
TEST(SkyFilter, RefusesWhatItCannotTake)
{
    const KXCoreFilterSky filter;
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambda captures nothing, so another
        // refusal can be added as one more row.
        int (*call)(const KXCoreFilterSky&);
        int code;
    } rows[] = {
        {"sampler settings with no sampler to write them into",
         [](const KXCoreFilterSky& sky) { return sky.setSamplerAttributesForIndex(0, nullptr); }, kKXErrBadParam},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(filter), row.code);
    }

    // Images of any extent, drawn by a filter that is never rendered.
    const KXCoreFilterSky source;
    // An empty optional means that the input is not set at all, which is a different case from an
    // image whose area is 0.
    const struct {
        const char* what;
        std::optional<_KXRectF> photo, texture;
    } placements[] = {
        {"no photo", std::nullopt, _KXRectF {0, 0, 10, 10}},
        {"no texture", _KXRectF {0, 0, 30, 20}, std::nullopt},
        {"a texture of no height", _KXRectF {0, 0, 30, 20}, _KXRectF {0, 0, 10, 0}},
        {"a texture of no width", _KXRectF {0, 0, 30, 20}, _KXRectF {0, 0, 0, 10}},
    };
    for (const auto& row : placements) {
        SCOPED_TRACE(row.what);
        KXCoreFilterSky sky;
        sky.setHorizon(0.25f);
        if (row.photo)
            sky.setInputImage(KXCoreImage::imageFromKXCoreFilter(&source, *row.photo).get());
        if (row.texture)
            sky.setInputImageAtIndex(1, KXCoreImage::imageFromKXCoreFilter(&source, *row.texture).get());
        // At horizon 0.25 the sky is 0.75 x 20 = 15 pixels high, so a texture of no height would
        // give 15 / 0 and one of no width 30 / 0. The identity avoids both quotients.
        EXPECT_EQ(sky.textureTransform(), KXAffineTransformIdentity());
        const _KXRectF region = sky.roiForRect(1, {0, 0, 30, 20});
        // The region is worked out from the placement, so an infinite scale there would surface
        // here as an infinite or undefined rectangle.
        EXPECT_TRUE(std::isfinite(region.x) && std::isfinite(region.y) && std::isfinite(region.width)
                    && std::isfinite(region.height));
    }
}

TEST(SkyArchive, FillsWhatOlderArchivesLackAndKeepsTheHorizon)
{
    KXCoreFilterSky filter;
    filter.setHorizon(0.7f);
    CFMutableDictionaryPtr info;
    ASSERT_OK(filter.createInfo(info));
    // Three keys are taken out to imitate an archive without them. The amount and the opacity are
    // then set to values whose product can be recognised below.
    info->remove(kKXSkyHorizon);
    info->remove(kKXSkyFillReflection);
    info->remove(kKXSkyLightingEdges);
    info->set(kKXSkyLightingAmount, 0.4f);
    info->set(kKXSkyOpacity, 0.5f);

    KXCoreFilterSky loaded;
    loaded.setHorizon(0.35f);
    ASSERT_OK(loaded.loadInfo(info.get()));
    // Without its key the horizon isn't reset to a default: the value set before loading stays.
    // The 0.7 of the archived filter is gone with the key.
    EXPECT_FLOAT_EQ(loaded.horizon(), 0.35f);
    EXPECT_FALSE(loaded.fillReflection());
    // The edge amount that is absent is filled in from the others as amount times opacity, 0.4 x
    // 0.5 = 0.2.
    EXPECT_FLOAT_EQ(loaded.paramFloat(kKXSkyLightingEdges), 0.2f);

    // The reflection mask travels nested in the archive.
    const KXImagePtr mask = KXImageMake({0, 0, 8, 4}, 8, 1);
    KXImageFillColor(mask, {1, 1, 1, 1}, 0, 0);
    // The mask has 8 x 4 pixels and is laid over 16 x 8, so after the round trip its horizontal
    // scale must read 16 / 8 = 2. That shows the rectangle is archived along with the pixels.
    filter.setReflectionMask(mask.get(), {0, 0, 16, 8});
    ASSERT_OK(filter.createInfo(info));
    ASSERT_TRUE(info->get<CFDictionaryRef>(kKXSkyReflectionMask));
    KXCoreFilterSky withMask;
    ASSERT_OK(withMask.loadInfo(info.get()));
    ASSERT_TRUE(withMask.reflectionMask());
    EXPECT_FLOAT_EQ(withMask.reflectionMask()->scaleH(), 2);
    // Loading keeps the archived dictionary whole, the nested mask among its keys.
    EXPECT_TRUE(withMask.parameters()->contains(kKXSkyReflectionMask));
    // A mask cleared after loading stays cleared in the next archive.
    withMask.setReflectionMask(nullptr);
    CFMutableDictionaryPtr cleared;
    ASSERT_OK(withMask.createInfo(cleared));
    EXPECT_FALSE(cleared->contains(kKXSkyReflectionMask));
}

// The textures differ only in their blue, so the average sky colour tells which file was loaded.
// The order matters, as each reading is compared with the one before and the full-size texture
// stays once it is in.
TEST_F(Sky, ReadsPlainNamesOnlyAndReloadsForTheUserFlagAndTheSize)
{
    ASSERT_TRUE(writeEffectTexture(kKXProductSupportSkySmall, CFSTR("Clouds"), CFSTR("Red.png"),
                                   makeSkyPicture(16, 8, 0).get()));
    ASSERT_TRUE(
        writeEffectTexture(kKXProductSupportSky, CFSTR("Clouds"), CFSTR("Red.png"), makeSkyPicture(1200, 8, 1).get()));
    // The user's file shares its name and category with the small one above and is kept apart only
    // by the last argument.
    ASSERT_TRUE(writeEffectTexture(kKXProductSupportSkySmall, CFSTR("Clouds"), CFSTR("Red.png"),
                                   makeSkyPicture(16, 8, 0.5f).get(), true));

    KXCoreFilterSky filter;
    filter.setTextureName(CFSTR("Red.png"));
    filter.setInputImage(flat({0, 0, 1024, 1024}, {0, 0, 0, 1}, 1).get());
    // The files' blues are 0, 0.5 and 1, taken into the working space.
    filter.updateTextureImage();
    const float small = filter.avgSkyColor().z;
    filter.setUserTexture(true);
    // The user flag changes neither the name nor the photo, yet the texture already loaded has to
    // be replaced.
    filter.updateTextureImage();
    const float user = filter.avgSkyColor().z;
    EXPECT_GT(user, small + 0.1f) << "the user's file of that name is another file";
    filter.setUserTexture(false);
    // The flag is cleared again, so the file found now is the standard one. The size test goes by
    // the sides and not the area: 1025 x 4 is far fewer pixels than 1024 x 1024, but it takes the
    // full size.
    filter.setInputImage(flat({0, 0, 1025, 4}, {0, 0, 0, 1}, 1).get());
    filter.updateTextureImage();
    const float large = filter.avgSkyColor().z;
    EXPECT_GT(large, user + 0.1f) << "1025 pixels take the full size, 1024 the small one";
    filter.setInputImage(flat({0, 0, 8, 8}, {0, 0, 0, 1}, 1).get());
    filter.updateTextureImage();
    EXPECT_FLOAT_EQ(filter.avgSkyColor().z, large) << "a full-size texture stays for a small photo";

    // The red texture does exist, so the first of these names could reach a file if it were
    // followed as a path. Getting the input object back shows that the name itself was refused.
    // The same holds below for a category that climbs out of its folder.
    for (const CFStringRef name : {CFSTR("../Clouds/Red.png"), CFSTR("Small/Red.png"), CFSTR("..")}) {
        KXCoreFilterSky climbing;
        climbing.setInputImage(flat({0, 0, 8, 8}, {0, 0, 0, 1}).get());
        climbing.setTextureName(name);
        EXPECT_EQ(climbing.outputImage().get(), climbing.inputImage()) << name->toQString().toStdString();
    }
    KXCoreFilterSky category;
    category.setInputImage(flat({0, 0, 8, 8}, {0, 0, 0, 1}).get());
    category.setTextureName(CFSTR("Red.png"));
    category.setCategoryName(CFSTR("../Sky/Clouds"));
    EXPECT_EQ(category.outputImage().get(), category.inputImage());
}

// Masks that cover only a part of the photo are read where they lie, on both paths alike.
TEST_F(Sky, MasksOfAnotherExtentThanThePhotoAreReadWhereTheyLie)
{
    // Makes bands four rows high that alternate between 0 and 1, starting with 0 at the mask's own
    // top. A mask that was stretched over the photo or read from the photo's corner would shift
    // the bands and change the result.
    const auto banded = [](_KXRect bounds) {
        const KXImagePtr pixels = KXImageMake(bounds, 32, 1);
        for (int y = bounds.y; y < bounds.bottom(); ++y)
            for (int x = bounds.x; x < bounds.right(); ++x)
                KXImageSetPixel(pixels, x, y, {float((y - bounds.y) / 4 % 2), 0, 0, 1});
        return KXCoreImage::imageFromKXImage(pixels);
    };
    KXImagePtr results[2];
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterSky filter;
        filter.setInputImage(flat({0, 0, 32, 40}, {0.9f, 0.2f, 0.2f, 1}).get());
        filter.setSkyImage(flat({0, 0, 32, 16}, {0.1f, 0.4f, 1, 1}).get());
        filter.setForeground(true);
        filter.setHorizon(0.5f);
        filter.setLightingAmount(0.5f);
        filter.setLightingEdges(0.8f);
        filter.setLightingMode(0);
        filter.setLightingColor({0.2f, 0.9f, 0.1f});
        filter.setReflectionEnable(true);
        filter.setReflectionMode(0);
        filter.setReflectionAmount(1);
        // The line is at y = 20. The sky mask covers rows 4 to 19, wholly above it, and the
        // transformed mask rows 22 to 37, wholly below, so each mask acts on a part of its own.
        filter.setSkyMask(banded({0, 4, 32, 16}).get());
        filter.setTransformedMask(banded({0, 22, 32, 16}).get());
        // Index 0 holds the CPU's picture and index 1 the GPU's. Both are asserted in the loop
        // because the comparison afterwards reads them without checking again.
        results[path == kOnCPU ? 0 : 1] = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(results[path == kOnCPU ? 0 : 1]);
    }
    // Only the rows inside the two masks are compared. Each row is checked, since the bands change
    // from row to row, but x can go in steps of 7 because nothing varies along it.
    for (const _KXRect within : {_KXRect {0, 4, 32, 16}, _KXRect {0, 22, 32, 16}})
        for (int y = within.y; y < within.bottom(); ++y)
            for (int x = 0; x < 32; x += 7) {
                const _KXVec4F cpu = KXImageGetPixel(results[0], x, y);
                const _KXVec4F gpu = KXImageGetPixel(results[1], x, y);
                EXPECT_NEAR(gpu.x, cpu.x, 0.01f) << x << "," << y;
                EXPECT_NEAR(gpu.y, cpu.y, 0.01f) << x << "," << y;
            }
}
