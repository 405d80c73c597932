#include "Common/StructureShift/KXStructureShiftFeatures.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <random>

namespace {

using Features = std::vector<std::array<float, 24>>;

/// The 8-point Walsh function of sequency `s` at `i`, from its sign changes: W0 none, W1 at 4, W2 at 2 and 6, W3 at
/// 2, 4 and 6.
int walsh(int s, int i)
{
    static constexpr int kChanges[4][3] = {{8, 8, 8}, {4, 8, 8}, {2, 6, 8}, {2, 4, 6}};
    int sign = 1;
    for (const int change : kChanges[s])
        if (i >= change)
            sign = -sign;
    return sign;
}

/// The coefficients of one pixel's block straight from their definition, in double, with the edge repeated.
std::array<double, 24> reference(const __KXImage* image, int x, int y)
{
    const _KXRect bounds = KXImageGetBounds(image);
    const auto sample = [&](int px, int py, int plane) {
        px = std::clamp(px, 0, bounds.width - 1);
        py = std::clamp(py, 0, bounds.height - 1);
        return image->pixel<uint16_t>(bounds.x + px, bounds.y + py)[plane] / 65535.0;
    };
    std::array<double, 24> out {};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const double r = sample(x + j, y + i, 0), g = sample(x + j, y + i, 1), b = sample(x + j, y + i, 2);
            const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
            const double cb = -0.168736 * r - 0.331264 * g + 0.5 * b;
            const double cr = 0.5 * r - 0.418688 * g - 0.081312 * b;
            for (int v = 0; v < 4; ++v)
                for (int u = 0; u < 4; ++u)
                    out[size_t(4 * v + u)] += walsh(v, i) * walsh(u, j) * luma / 8;
            for (int v = 0; v < 2; ++v)
                for (int u = 0; u < 2; ++u) {
                    out[size_t(16 + 2 * v + u)] += walsh(v, i) * walsh(u, j) * cb / 8;
                    out[size_t(20 + 2 * v + u)] += walsh(v, i) * walsh(u, j) * cr / 8;
                }
        }
    return out;
}

} // namespace

// Against the definition on a picture of two tiles each way, the second 2 and 1 pixels across, away from the origin,
// with an alpha plane that takes no part.
TEST(WHTFeatures, EveryPixelsBlockAsItsDefinitionSays)
{
    const _KXRect bounds {-5, 9, 58, 57};
    const KXImagePtr image = KXImageMake(bounds, 16, 4);
    std::mt19937 rng(3);
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x)
            for (int plane = 0; plane < 4; ++plane)
                image->pixel<uint16_t>(bounds.x + x, bounds.y + y)[plane] = uint16_t(rng());
    Features features;
    ASSERT_OK(KXStructureShiftComputeWHTFeatures(image.get(), features));
    ASSERT_EQ(features.size(), size_t(bounds.width * bounds.height));
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x) {
            const std::array<double, 24> expected = reference(image.get(), x, y);
            for (size_t c = 0; c < 24; ++c)
                ASSERT_NEAR(features[size_t(y * bounds.width + x)][c], expected[c], 2e-5)
                    << "pixel " << x << ", " << y << ", component " << c;
        }
}

TEST(WHTFeatures, AFlatPictureHasOnlyItsMeansAndOthersAreRefused)
{
    // One pixel: its block is the pixel repeated, so only the three means are left, eight times the pixel's Y, Cb, Cr.
    const KXImagePtr pixel = KXImageMake({3, 4, 1, 1}, 8, 3);
    std::ranges::copy(std::array<uint8_t, 3> {255, 0, 0}, pixel->pixel<uint8_t>(3, 4));
    Features features;
    ASSERT_OK(KXStructureShiftComputeWHTFeatures(pixel.get(), features));
    ASSERT_EQ(features.size(), 1u);
    for (size_t c = 0; c < 24; ++c) {
        const float expected = c == 0 ? 8 * 0.299f : c == 16 ? 8 * -0.168736f : c == 20 ? 8 * 0.5f : 0;
        EXPECT_NEAR(features[0][c], expected, 1e-5) << c;
    }

    const KXImagePtr grey = KXImageMake({0, 0, 4, 4}, 8, 1);
    const KXImagePtr greyWithAlpha = KXImageMake({0, 0, 4, 4}, 8, 2);
    for (__KXImage* refused : {static_cast<__KXImage*>(nullptr), grey.get(), greyWithAlpha.get()}) {
        features.assign(3, {});
        EXPECT_EQ(KXStructureShiftComputeWHTFeatures(refused, features), kKXErrBadParam);
        EXPECT_TRUE(features.empty());
    }
}
