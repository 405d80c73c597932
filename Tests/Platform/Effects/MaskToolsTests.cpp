#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsBlur.h"
#include "Platform/Effects/KXEffectsBugMask.h"
#include "Platform/Effects/KXEffectsMatting.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/TestPictures.h"

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>

namespace {

cv::Mat matOf(const KXImagePtr& image)
{
    return cv::Mat(image->height(), image->width(), CV_32FC4, image->data());
}

/// A 16-bit mask selecting the columns from `edge` on.
KXImagePtr maskWithEdgeAt(_KXRect bounds, int edge)
{
    const KXImagePtr mask = KXImageMake(bounds, 16, 1);
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x)
            mask->pixel<uint16_t>(x, y)[0] = x >= bounds.x + edge ? 65535 : 0;
    return mask;
}

} // namespace

// The running-sum box blur gives OpenCV's box of 2 amount + 1 with the edge repeated, alpha included, over a part of
// the image whose box reaches beyond it, for boxes narrower and wider than the image's short side.
TEST(EffectsMaskTools, TheBoxBlurMatchesOpenCVsBoxWithTheEdgeRepeated)
{
    constexpr _KXRect kBounds {-13, 40, 90, 60};
    const KXImagePtr source = makeTestPicture(kBounds, {.depth = 32, .translucent = true});
    for (const int amount : {0, 1, 15, 70}) {
        SCOPED_TRACE(amount);
        const KXImagePtr result = KXImageMake(kBounds, 32, 4);
        KXImageFill(result, 0);
        ASSERT_OK(KXEffectsBoxBlur(source, result, &kBounds, amount));
        cv::Mat expected;
        cv::blur(matOf(source), expected, {2 * amount + 1, 2 * amount + 1}, {-1, -1}, cv::BORDER_REPLICATE);
        EXPECT_LT(cv::norm(matOf(result), expected, cv::NORM_INF), 1e-5);
    }
    const KXImagePtr part = KXImageMake(kBounds, 32, 4);
    KXImageFill(part, 0);
    const _KXRect area {0, 50, 20, 10};
    ASSERT_OK(KXEffectsBoxBlur(source, part, &area, 15));
    const KXImagePtr direct = KXImageMake(kBounds, 32, 4);
    KXImageFill(direct, 0);
    ASSERT_OK(KXEffectsBoxBlurInt(source, direct, &area, nullptr, -15, 15, -15, 15));
    EXPECT_TRUE(picturesMatch(part, direct, 1e-5f));
    EXPECT_EQ(KXEffectsBoxBlur(source, source, &kBounds, 1), kKXErrBadParam);
    EXPECT_EQ(KXEffectsBoxBlur(source, part, &kBounds, -1), kKXErrBadParam);
}

// The Gaussian blur reaches its radius: a lone white pixel spreads exactly `radius` pixels each way, and a radius of
// zero copies.
TEST(EffectsMaskTools, TheGaussianBlurReachesItsRadius)
{
    constexpr _KXRect kBounds {0, 0, 41, 41};
    const KXImagePtr source = KXImageMake(kBounds, 32, 4);
    ASSERT_OK(KXImageFillColor(source, {0, 0, 0, 1}, 0, 3));
    source->pixel<float>(20, 20)[0] = 1;
    const KXImagePtr result = KXImageMake(kBounds, 32, 4);
    ASSERT_OK(KXEffectsGaussianBlur(source, result, &kBounds, 6));
    EXPECT_GT(KXImageGetPixel(result, 26, 20).x, 0);
    EXPECT_GT(KXImageGetPixel(result, 20, 14).x, 0);
    EXPECT_EQ(KXImageGetPixel(result, 27, 20).x, 0);
    EXPECT_EQ(KXImageGetPixel(result, 20, 13).x, 0);
    EXPECT_GT(KXImageGetPixel(result, 20, 20).x, KXImageGetPixel(result, 23, 20).x);
    ASSERT_OK(KXEffectsGaussianBlur(source, result, &kBounds, 0));
    EXPECT_EQ(maxDifference(source, result), 0);
}

// Inverting all channels swaps what a mask selects in its alpha too; the colour inversion keeps alpha.
TEST(EffectsMaskTools, InvertingAllChannelsTakesAlphaAlong)
{
    constexpr _KXRect kBounds {0, 0, 4, 4};
    const KXImagePtr image = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXImageFillColor(image, {0.25f, 0.5f, 1, 0.2f}, 0, 3));
    const KXImagePtr colour = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXEffectsInvert(image, colour, &kBounds));
    ASSERT_OK(KXEffectsInvertAll(image, image, &kBounds));
    const _KXVec4F all = KXImageGetPixel(image, 2, 2);
    EXPECT_NEAR(all.x, 0.75f, 1e-4);
    EXPECT_NEAR(all.z, 0, 1e-4);
    EXPECT_NEAR(all.w, 0.8f, 1e-4);
    EXPECT_NEAR(KXImageGetPixel(colour, 2, 2).w, 0.2f, 1e-4);
    const KXImagePtr mask = maskWithEdgeAt(kBounds, 2);
    ASSERT_OK(KXEffectsInvertAll(mask, mask, &kBounds));
    EXPECT_EQ(mask->pixel<uint16_t>(0, 0)[0], 65535);
    EXPECT_EQ(mask->pixel<uint16_t>(3, 0)[0], 0);
}

// The automatic trimap marks a band around the selection's edge, reaching min(w, h) x unknownSize each way, and lists
// only the 512-pixel tiles that hold some of it, relative to the mask; the merge keeps the model's pixels in the band
// only; emptiness looks at the threshold.
TEST(EffectsMaskTools, TheTrimapBandDecidesTilesAndTheMerge)
{
    constexpr _KXRect kBounds {100, 200, 1300, 600};
    const KXImagePtr image = KXImageMake(kBounds, 8, 3);
    const KXImagePtr mask = maskWithEdgeAt(kBounds, 1100);
    const KXImagePtr trimap = KXImageMake(kBounds, 16, 1);
    std::vector<_KXRect> tiles;
    ASSERT_OK(KXEffectsAutomagicTrimap(image, mask, 0.01f, trimap, 2, nullptr, tiles));
    // The band is 6 pixels each way of the change between columns 1099 and 1100.
    const auto trimapAt = [&](int column) { return trimap->pixel<uint16_t>(kBounds.x + column, 300)[0]; };
    EXPECT_EQ(trimapAt(1092), 0);
    EXPECT_EQ(trimapAt(1093), kKXMattingTrimapUnknown);
    EXPECT_EQ(trimapAt(1104), kKXMattingTrimapUnknown);
    EXPECT_EQ(trimapAt(1105), 65535);
    EXPECT_EQ(tiles, (std::vector<_KXRect> {{1024, 0, 512, 512}, {1024, 512, 512, 512}}));

    const KXImagePtr output = KXImageMake(kBounds, 16, 1);
    KXImageFill(output, 0x80);
    ASSERT_OK(KXEffectsApplyMaskToMaskWithTrimap(mask, trimap, output, &kBounds));
    EXPECT_EQ(output->pixel<uint16_t>(kBounds.x + 1000, 300)[0], 0);
    EXPECT_EQ(output->pixel<uint16_t>(kBounds.x + 1095, 300)[0], 0x8080);
    EXPECT_EQ(output->pixel<uint16_t>(kBounds.x + 1200, 300)[0], 65535);

    bool empty = false;
    ASSERT_OK(KXEffectsIsMaskEmpty(mask, {kBounds.x, kBounds.y, 1100, 600}, 0.5f, empty));
    EXPECT_TRUE(empty);
    ASSERT_OK(KXEffectsIsMaskEmpty(mask, kBounds, 0.5f, empty));
    EXPECT_FALSE(empty);
    ASSERT_OK(KXEffectsIsMaskEmpty(output, {kBounds.x + 1095, 300, 1, 1}, 0.5f, empty));
    EXPECT_FALSE(empty);
    const KXImagePtr eight = KXImageMake(kBounds, 8, 1);
    EXPECT_EQ(KXEffectsAutomagicTrimap(image, eight, 0.01f, trimap, 2, nullptr, tiles), kKXErrBadParam);
}

// A gradient mask drawn over an image, row by row, gives each pixel the very value (bit for bit) of the mask at that
// pixel alone, for radial, linear and reflected shapes of any size, turn, feather and opacity, inverted or not, with
// columns on the shape's vertical axis and points inside and outside its inner ellipse.
TEST(EffectsMaskTools, AGradientMaskOverAnImageGivesEachPixelItsOwnValue)
{
    constexpr _KXRect kBounds {-7, 3, 61, 47};
    std::mt19937 random(7);
    const auto uniform
        = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    const KXImagePtr source = makeTestPicture(kBounds, {.depth = 32, .translucent = true});
    for (int model = 0; model < 60; ++model) {
        SCOPED_TRACE(model);
        const float turn = model % 3 == 0 ? 0 : uniform(-3.2f, 3.2f);
        KXBugModelUniforms u;
        // Whole columns: the centre's column lies on the vertical axis when the shape isn't turned.
        u.center = {model % 3 == 0 ? 30.0f / 61 : uniform(-0.5f, 1.5f), uniform(-0.5f, 1.5f)};
        u.angle = {std::cos(turn), std::sin(turn)};
        u.bounds = {-5, 2, 61 + model % 7, 47 - model % 5};
        u.oneOverRadiusSquared = {1 / uniform(0.01f, 2), 1 / uniform(0.01f, 2)};
        u.gradient = {model % 4 == 1 ? 1.0f : 0.0f, model % 4 == 2 ? 1.0f : 0.0f};
        u.feather = {uniform(0.01f, 1), uniform(0.01f, 1)};
        u.vExtent = {uniform(0, 1), uniform(0, 1)};
        u.hExtent = uniform(0, 1);
        u.opacity = uniform(0, 1.2f);
        u.bInverted = model % 2;

        const KXImagePtr values = KXImageMake(kBounds, 32, 1);
        ASSERT_OK(KXEffectsMultiplyByBugMask(nullptr, values, &kBounds, u));
        const KXImagePtr multiplied = KXImageMake(kBounds, 32, 4);
        ASSERT_OK(KXEffectsMultiplyByBugMask(source, multiplied, &kBounds, u));
        const KXImagePtr applied = KXImageMake(kBounds, 32, 4);
        ASSERT_OK(KXImageBlit(source, kBounds, applied, kBounds));
        ASSERT_OK(KXEffectsApplyBugMask(applied, &kBounds, u, false));
        int differing = 0;
        for (int y = kBounds.y; y < kBounds.bottom(); ++y) {
            for (int x = kBounds.x; x < kBounds.right(); ++x) {
                const float m = KXEffectsBugMaskValue(u, x, y);
                const float* in = source->pixel<float>(x, y);
                const float* times = multiplied->pixel<float>(x, y);
                const float* inPlace = applied->pixel<float>(x, y);
                const float expected[] = {in[0] * m, in[1] * m, in[2] * m, in[3] * m};
                const float expectedInPlace[] = {in[0] * m, in[1] * m, in[2] * m, 1};
                differing += std::memcmp(values->pixel<float>(x, y), &m, sizeof m) != 0
                          || std::memcmp(times, expected, sizeof expected) != 0
                          || std::memcmp(inPlace, expectedInPlace, sizeof expectedInPlace) != 0;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}
