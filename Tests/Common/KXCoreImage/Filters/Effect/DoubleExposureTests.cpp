/*
 * Tests a filter that lays a texture picture over a photo, optionally held to a subject or depth
 * mask. The rendering tests first write a small texture file into the product's support folder,
 * and the filter then finds it by category and file name, so installing has to come before
 * rendering. The photo is mostly a flat colour, which lets single pixels be compared with values
 * worked out by hand, on the CPU and the GPU path in turn. Placement, kernel names, stored
 * settings and asset lists are checked without rendering.
 */
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDoubleExposure.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/EffectTextures.h"
#include "Tests/Support/FilterTest.h"

namespace {

// The file is written under this name and looked up by it again, so both uses have to share the
// one constant.
constexpr CFStringRef kTestTexture = CFSTR("Test Exposure.png");

/// Opens the texture placement, which only the filter's own paths use.
class PlacedDoubleExposure : public KXCoreFilterDoubleExposure {
public:
    using KXCoreFilterDoubleExposure::textureTransform;
};

// Takes a filter it doesn't use, so that it can be passed as the set-up step of a filter case as
// it stands.
void installTestTexture(KXCoreFilterDoubleExposure&)
{
    // The static writes the file at the first call only; later calls just check the remembered
    // result. Tests can therefore call this in any order or run alone.
    static const bool installed = writeEffectTexture(kKXProductSupportDoubleExposuresSmall, CFSTR("Light"),
                                                     kTestTexture, makeSkyPicture(60, 90, 0.2f).get());
    // A failed ASSERT leaves this helper only, not the test that called it: the test is marked as
    // failed but goes on to render.
    ASSERT_TRUE(installed);
}

// Uses the second input as the depth mask and the third as the subject mask, so a case with this
// set-up has to ask for three inputs.
void withMasks(KXCoreFilterDoubleExposure& filter)
{
    installTestTexture(filter);
    filter.setDepthMaskImage(filter.inputImageAtIndex(1));
    filter.setSubjectMaskImage(filter.inputImageAtIndex(2));
}

// Makes an image of one colour. The masks and the placement images pass 1 for the planes, and then
// only the first component of the colour is stored.
KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, _KXVec4F color, int planes = 4)
{
    // Samples of 32 bits keep values such as 0.25 or -1e-6 as they are given; 8 bits would round
    // the first and lose the second.
    const KXImagePtr pixels = KXImageMake(bounds, 32, planes);
    KXImageFillColor(pixels, color, 0, planes - 1);
    return KXCoreImage::imageFromKXImage(pixels);
}

/// The mode and the names choose among files and kernels rather than move a value; the panes' switches are hidden.
const std::vector<CFStringRef> kInert {kKXDoubleExposureUserTexture};

} // namespace

// The first two cases take the same two masks but different masking modes, so what is inert
// differs: masking by the subject leaves the depth mask adjustment without effect, while masking
// by depth uses it. With no masks at all, the masking mode, both depth adjustments and the
// exposure have nothing to work on.
INSTANTIATE_FILTER_TESTS(
    DoubleExposure,
    filterCase<KXCoreFilterDoubleExposure>("SubjectMasked",
                                           {{kKXDoubleExposureTextureName, kTestTexture},
                                            {kKXDoubleExposureOpacity, 0.8f},
                                            {kKXDoubleExposureMode, int(kKXBlendModeScreen)},
                                            {kKXDoubleExposureHue, 0.2f},
                                            {kKXDoubleExposureSaturation, 0.3f},
                                            {kKXDoubleExposureBrightness, -0.2f},
                                            {kKXDoubleExposureScale, 0.3f},
                                            {kKXDoubleExposureRotation, 1},
                                            {kKXDoubleExposureFlipHorizontal, true},
                                            {kKXDoubleExposureCenter, _KXPointF {0.4f, 0.6f}},
                                            {kKXDoubleExposureMaskingMode, 2},
                                            {kKXDoubleExposureExposure, -1.5f},
                                            {kKXDoubleExposureDepthAdjustment, 0.4f}},
                                           {.inputs = 3,
                                            .tolerance = 0.01f,
                                            .outliers = 0.02f,
                                            .inertParams
                                            = {kKXDoubleExposureUserTexture, kKXDoubleExposureDepthMaskAdjustment}},
                                           withMasks),
    filterCase<KXCoreFilterDoubleExposure>("DepthMasked",
                                           {{kKXDoubleExposureTextureName, kTestTexture},
                                            {kKXDoubleExposureOpacity, 1.0f},
                                            {kKXDoubleExposureMode, int(kKXBlendModeSoftLight)},
                                            {kKXDoubleExposureFlipVertical, true},
                                            {kKXDoubleExposureRotation, -1},
                                            {kKXDoubleExposureMaskingMode, 3},
                                            {kKXDoubleExposureDepthMaskAdjustment, -0.5f},
                                            {kKXDoubleExposureExposure, 1.0f}},
                                           {.inputs = 3, .tolerance = 0.01f, .outliers = 0.02f, .inertParams = kInert},
                                           withMasks),
    // Without masks, which the masking modes then leave out, the CPU draws the texture as well.
    filterCase<KXCoreFilterDoubleExposure>("Unmasked",
                                           {{kKXDoubleExposureTextureName, kTestTexture},
                                            {kKXDoubleExposureOpacity, 0.7f},
                                            {kKXDoubleExposureMode, int(kKXBlendModeMultiply)},
                                            {kKXDoubleExposureScale, 0.5f}},
                                           {.tolerance = 0.01f,
                                            .outliers = 0.02f,
                                            .inertParams
                                            = {kKXDoubleExposureUserTexture, kKXDoubleExposureMaskingMode,
                                               kKXDoubleExposureDepthMaskAdjustment, kKXDoubleExposureDepthAdjustment,
                                               kKXDoubleExposureExposure}},
                                           installTestTexture));

using DoubleExposure = RenderTest;

// The two colours tell which side of the texture lands where, so a missing or doubled mirroring
// shows as swapped halves.
TEST_F(DoubleExposure, CoversThePhotoWithTheTextureInNormalModeAndMirrorsIt)
{
    // Red on the left half, blue on the right.
    const KXImagePtr halves = KXImageMake({0, 0, 32, 32}, 8, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            KXImageSetPixel(halves, x, y, x < 16 ? _KXVec4F {1, 0, 0, 1} : _KXVec4F {0, 0, 1, 1});
    // Written to the same category the filter starts with, as the loop below sets only the file
    // name.
    ASSERT_TRUE(
        writeEffectTexture(kKXProductSupportDoubleExposuresSmall, CFSTR("Light"), CFSTR("Halves.png"), halves.get()));
    // Without masks the subject and the depth read as 1 on both paths, so every masking mode but the inverted ones
    // shows the texture alone: the photo never stands in for a missing mask.
    for (const auto path : {kOnCPU, kOnGPU}) {
        // Each pair is the flip and the masking mode. Modes 2 and 4 are left out because they
        // invert the mask, and a missing mask inverted shows the photo instead of the texture.
        for (const auto& [flip, masking] :
             {std::pair {false, 0}, std::pair {true, 0}, std::pair {false, 1}, std::pair {false, 3}}) {
            // A new filter for each round keeps a texture or result held from the round before
            // from hiding a mistake.
            KXCoreFilterDoubleExposure filter;
            // The photo is twice as wide as the 32 x 32 texture, which is thus enlarged by 2 to
            // cover it, and the border between red and blue falls at x = 32.
            filter.setInputImage(flat({0, 0, 64, 32}, {0.5f, 0.5f, 0.5f, 1}).get());
            filter.setTextureName(CFSTR("Halves.png"));
            filter.setOpacity(1);
            filter.setMaskingMode(masking);
            filter.setFlipHorizontal(flip);
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            // Both points lie far from that border: 10 and 54 on the photo come from about 5 and
            // 27 on the texture, so smoothing between the colours can't reach them.
            const _KXVec4F left = KXImageGetPixel(result, 10, 16);
            const _KXVec4F right = KXImageGetPixel(result, 54, 16);
            // Unflipped, the left is red and x > z holds; flipped, it is blue and x > z has to be
            // false. Comparing with !flip covers both.
            EXPECT_EQ(left.x > left.z, !flip) << path << " masking " << masking;
            EXPECT_EQ(right.x > right.z, flip) << path;
            EXPECT_NEAR(left.w, 1, 1e-3);
            // Pure red or blue differs by 1. A half mix with the grey, (0.75, 0.25, 0.25), would
            // differ by 0.5 and fail.
            EXPECT_GT(std::abs(left.x - left.z), 0.5f) << "the texture alone, not the grey photo, " << path;
        }
    }
    // Compares pointers rather than pixels: with nothing to draw, the filter has to hand back its
    // input image itself.
    KXCoreFilterDoubleExposure cleared;
    cleared.setInputImage(flat({0, 0, 8, 8}, {0.5f, 0.5f, 0.5f, 1}).get());
    cleared.setTextureName(CFSTR("Halves.png"));
    cleared.setCategoryName(CFSTR(""));
    EXPECT_EQ(cleared.outputImage().get(), cleared.inputImage()) << "an empty category clears the texture";
    cleared.setCategoryName(CFSTR("Light"));
    cleared.setOpacity(0);
    EXPECT_EQ(cleared.outputImage().get(), cleared.inputImage());
}

TEST_F(DoubleExposure, ShowsTheTextureOnTheSubjectOrAroundIt)
{
    // The filter made here only fills the parameter and is gone after the statement; what lasts is
    // the file.
    installTestTexture(*KXMakeShared<KXCoreFilterDoubleExposure>());
    const _KXRect bounds {0, 0, 40, 20};
    // The mask is 1 on the left 20 columns and 0 on the right 20, in a single plane.
    const KXImagePtr subject = KXImageMake(bounds, 32, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            KXImageSetPixel(subject, x, y, {x < 20 ? 1.0f : 0.0f, 0, 0, 1});
    const _KXVec4F grey {0.6f, 0.6f, 0.6f, 1};
    for (const auto path : {kOnCPU, kOnGPU}) {
        // Mode 1 puts the texture on the subject and mode 2 around it, so the two rounds expect
        // the same values with the sides exchanged.
        for (const int masking : {1, 2}) {
            KXCoreFilterDoubleExposure filter;
            filter.setInputImage(flat(bounds, grey).get());
            filter.setSubjectMaskImage(KXCoreImage::imageFromKXImage(subject).get());
            filter.setTextureName(kTestTexture);
            filter.setOpacity(1);
            filter.setMaskingMode(masking);
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            // Columns 5 and 35 are 15 or so away from the mask's edge at 20, out of reach of any
            // blending there.
            const float onSubject = KXImageGetPixel(result, 5, 10).z;
            const float around = KXImageGetPixel(result, 35, 10).z;
            // The texture's blue is 0.2, the photo's 0.6.
            if (masking == 1) {
                // 0.4 is midway between the texture's 0.2 and the photo's 0.6, which leaves room
                // for the texture's own variation; the photo's side is held to its exact value.
                EXPECT_LT(onSubject, 0.4f) << path;
                EXPECT_NEAR(around, 0.6f, 2e-3) << path;
            } else {
                EXPECT_NEAR(onSubject, 0.6f, 2e-3) << path;
                EXPECT_LT(around, 0.4f) << path;
            }
        }
    }
}

TEST_F(DoubleExposure, AMaskingModeWithoutItsMaskMasksNothing)
{
    // The photo itself must not stand in for a mask that isn't there: its grey would let only part of the texture in.
    installTestTexture(*KXMakeShared<KXCoreFilterDoubleExposure>());
    const _KXRect bounds {0, 0, 40, 20};
    const _KXVec4F grey {0.6f, 0.6f, 0.6f, 1};
    for (const auto path : {kOnCPU, kOnGPU}) {
        // Set in the round of masking mode 0 and compared with in later ones, so 0 has to stay
        // first in the list below.
        float unmasked = 0;
        for (const int masking : {0, 1, 2, 3, 4}) {
            KXCoreFilterDoubleExposure filter;
            filter.setInputImage(flat(bounds, grey).get());
            filter.setTextureName(kTestTexture);
            filter.setOpacity(1);
            filter.setMaskingMode(masking);
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            const float blue = KXImageGetPixel(result, 5, 10).z;
            if (masking == 0)
                unmasked = blue;
            // An inverted mode without its mask keeps the photo, as its mask of all ones inverted leaves it.
            const bool inverted = masking == 2 || masking == 4;
            // If the photo's grey of 0.6 served as the mask, a linear mix in mode 1 would give 0.2
            // * 0.6 + 0.6 * 0.4 = 0.36 instead of about 0.2, far outside the tolerance.
            EXPECT_NEAR(blue, inverted ? 0.6f : unmasked, 2e-3) << "masking mode " << masking << " on path " << path;
        }
    }
}

TEST_F(DoubleExposure, ExposesTheFarPartsAndShowsTheDepthAlikeOnBothPaths)
{
    installTestTexture(*KXMakeShared<KXCoreFilterDoubleExposure>());
    const _KXRect bounds {0, 0, 16, 16};
    for (const auto path : {kOnCPU, kOnGPU}) {
        // The two ends of the range: a depth of 0 hides the texture in mode 3 and a depth of 1
        // shows it whole.
        for (const float depth : {0.0f, 1.0f}) {
            KXCoreFilterDoubleExposure filter;
            filter.setInputImage(flat(bounds, {0.25f, 0.25f, 0.25f, 1}).get());
            filter.setDepthMaskImage(flat(bounds, {depth, depth, depth, 1}, 1).get());
            filter.setTextureName(kTestTexture);
            filter.setOpacity(1);
            filter.setMaskingMode(3);
            filter.setDepthMaskAdjustment(0);
            filter.setExposure(1);
            // With the texture masked away by a depth of 0, the far photo shows, exposed one stop.
            if (depth == 0) {
                // Only the depth of 0 is checked here, since at 1 the texture covers the photo and
                // its exposure can't be read.
                const KXImagePtr result = renderImage(filter.outputImage(), path);
                ASSERT_TRUE(result);
                // The curve at factor 2 with f = min(1, 1.375, 1) = 1: 0.25 * 2 / (1 + 0.25) = 0.4.
                EXPECT_NEAR(KXImageGetPixel(result, 8, 8).x, 0.4f, 2e-3) << path;
            }
            // Set after the first render, so the output image has to be asked for again below to
            // take it in.
            filter.setVisualizeDepth(true);
            // The adjustment raises the depth to a power, and 0 and 1 stay what they are under any
            // positive power. The view therefore still has to show the plain depth.
            filter.setDepthAdjustment(1);
            const KXImagePtr view = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(view);
            EXPECT_NEAR(KXImageGetPixel(view, 3, 3).x, depth, 2e-3) << "the grey depth, " << path;
            EXPECT_NEAR(KXImageGetPixel(view, 3, 3).w, 1, 2e-3);
        }
    }
}

TEST(DoubleExposurePlacement, CoversThePhotoAndNamesItsMode)
{
    // No texture file is needed: the second input stands for the texture, and the placement
    // depends on the sizes of the two images, not their pixels.
    PlacedDoubleExposure filter;
    filter.setInputImage(flat({0, 0, 200, 100}, {0, 0, 0, 1}, 1).get());
    filter.setInputImageAtIndex(1, flat({0, 0, 50, 50}, {0, 0, 0, 1}, 1).get());
    // A square texture on a photo twice as wide: its full width spans the photo, the middle half of its height.
    _KXRectF placed = KXAffineTransformTransformRectF(filter.textureTransform(), {0, 0, 50, 50});
    // The enlargement is the greater of 200 / 50 and 100 / 50, which is 4. The texture becomes 200
    // x 200, and centred on the photo's middle at y = 50 it starts at 50 - 100 = -50.
    EXPECT_NEAR(placed.x, 0, 1e-3);
    EXPECT_NEAR(placed.width, 200, 1e-3);
    EXPECT_NEAR(placed.y, -50, 1e-3);
    EXPECT_NEAR(placed.height, 200, 1e-3);
    filter.setScale(1);
    placed = KXAffineTransformTransformRectF(filter.textureTransform(), {0, 0, 50, 50});
    EXPECT_NEAR(placed.width, 400, 1e-3) << "scale 1 shows it twice as large";
    // Back to the plain covering size, so that the turn is the only thing left to compare.
    filter.setScale(0);
    filter.setRotation(-1);
    // Kept as a value before the rotation changes. Rotations count quarter turns and repeat after
    // four, so -1 and 3 have to give equal transforms.
    const KXAffineTransform turned = filter.textureTransform();
    filter.setRotation(3);
    EXPECT_EQ(filter.textureTransform(), turned) << "-1 is three quarter turns";

    // The blend mode is part of the name, as four characters after the hyphen with a blank counted
    // as one, so filters in different modes differ in name.
    EXPECT_EQ(KXCoreFilterDoubleExposure().name(), "DoubleExposure-mron");
    filter.setMode(int(kKXBlendModeMultiply));
    EXPECT_EQ(filter.name(), "DoubleExposure- lum");
    EXPECT_FLOAT_EQ(KXCoreFilterDoubleExposure::depthExponent(0), 1);
    EXPECT_NEAR(KXCoreFilterDoubleExposure::depthExponent(-1), 13.5f, 0.05f);
    // 4 lies beyond the end of the range at 1 and has to give the same exponent as 1.
    EXPECT_NEAR(KXCoreFilterDoubleExposure::depthExponent(4), KXCoreFilterDoubleExposure::depthExponent(1), 1e-6)
        << "held to its range";

    CFMutableDictionaryPtr info;
    ASSERT_OK(filter.createInfo(info));
    // With its key missing, the centre has to return to the default of (0.5, 0.5) on loading; the
    // value set next would show up if loading merely skipped the key.
    info->remove(kKXDoubleExposureCenter);
    filter.setCenter({0.1f, 0.2f});
    ASSERT_OK(filter.loadInfo(info.get()));
    EXPECT_EQ(filter.center(), (_KXPointF {0.5f, 0.5f}));

    std::vector<t_KXCoreStackAsset> assets;
    // A user texture is listed with factory 0. No texture name was set on this filter, so the
    // names below are its defaults, once in full size and once from the small folder.
    filter.setUserTexture(true);
    filter.requiredAssets(assets);
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].type, kKXProductSupportDoubleExposures);
    EXPECT_EQ(assets[0].name, QStringLiteral("Light/Light 014.JPG"));
    EXPECT_EQ(assets[1].name, QStringLiteral("Light/Small/Light 014.JPG"));
    EXPECT_EQ(assets[1].factory, 0);
}

// A float depth mask handed to setDepthMaskImage can hold a value a rounding below 0 where the photo is nearest: a
// fractional power of it would give no number at all, where the mask means a depth of 0.
TEST_F(DoubleExposure, ReadsADepthJustBelowZeroAsZero)
{
    installTestTexture(*KXMakeShared<KXCoreFilterDoubleExposure>());
    const _KXRect bounds {0, 0, 16, 16};
    for (const auto path : {kOnCPU, kOnGPU}) {
        // One picture for a depth of exactly 0 and one for a depth just below it, drawn with equal
        // settings.
        KXImagePtr pictures[2];
        for (const int index : {0, 1}) {
            const float depth = index == 0 ? 0.0f : -1e-6f;
            KXCoreFilterDoubleExposure filter;
            filter.setInputImage(flat(bounds, {0.25f, 0.25f, 0.25f, 1}).get());
            filter.setDepthMaskImage(flat(bounds, {depth, depth, depth, 1}, 1).get());
            filter.setTextureName(kTestTexture);
            filter.setOpacity(1);
            filter.setMaskingMode(3);
            // An adjustment of 0 would give an exponent of 1, and a negative depth would pass
            // through it as a number; only another exponent puts the case to the test.
            filter.setDepthMaskAdjustment(0.5f);
            filter.setAdjustmentsPaneEnabled(true);
            filter.setDepthAdjustment(0.5f);
            filter.setExposure(1);
            pictures[index] = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(pictures[index]);
        }
        for (const auto& [x, y] : {std::pair {3, 3}, std::pair {8, 8}}) {
            const _KXVec4F atZero = KXImageGetPixel(pictures[0], x, y);
            const _KXVec4F below = KXImageGetPixel(pictures[1], x, y);
            // A result that is not a number fails here too, since no comparison with it holds.
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR((&below.x)[channel], (&atZero.x)[channel], 2e-3)
                    << "channel " << channel << " at " << x << "," << y << " on path " << path;
        }
    }
}
