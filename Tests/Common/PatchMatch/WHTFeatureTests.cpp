#include "Common/PatchMatch/KXStructureShiftFeatures.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestPictures.h"

namespace {

constexpr int kWalsh[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, -1, -1, -1, -1},
    {1, 1, -1, -1, -1, -1, 1, 1},
    {1, 1, -1, -1, 1, 1, -1, -1},
};

/// Y, Cb and Cr of a pixel of an 8-bit RGB image, the edge repeated outside it.
std::array<double, 3> colourAt(const __KXImage* image, int x, int y)
{
    const _KXRect b = image->bounds();
    x = std::clamp(x, 0, b.width - 1);
    y = std::clamp(y, 0, b.height - 1);
    const uint8_t* p = image->pixel<uint8_t>(b.x + x, b.y + y);
    const double r = p[0] / 255.0, g = p[1] / 255.0, bl = p[2] / 255.0;
    return {0.299 * r + 0.587 * g + 0.114 * bl, -0.168736 * r - 0.331264 * g + 0.5 * bl,
            0.5 * r - 0.418688 * g - 0.081312 * bl};
}

/// One coefficient straight from its definition.
double coefficient(const __KXImage* image, int x, int y, int channel, int v, int u)
{
    double sum = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            sum += kWalsh[v][i] * kWalsh[u][j] * colourAt(image, x + j, y + i)[size_t(channel)];
    return sum / 8;
}

TEST(WHTFeatures, EveryComponentIsItsTransformCoefficient)
{
    // 57 columns take two tile columns, 60 rows two tile rows; the origin is not at zero.
    const KXImagePtr image = makeTestPicture({5, -3, 57, 60}, {.depth = 8, .planes = 3});
    std::vector<std::array<float, 24>> features;
    ASSERT_OK(KXStructureShiftComputeWHTFeatures(image.get(), features));
    ASSERT_EQ(features.size(), size_t(57 * 60));
    for (const auto& [x, y] : {std::pair {0, 0}, {55, 10}, {56, 0}, {56, 59}, {30, 57}, {13, 42}}) {
        const std::array<float, 24>& entry = features[size_t(y * 57 + x)];
        for (int v = 0; v < 4; ++v)
            for (int u = 0; u < 4; ++u)
                EXPECT_NEAR(entry[size_t(4 * v + u)], coefficient(image.get(), x, y, 0, v, u), 1e-4);
        for (int v = 0; v < 2; ++v) {
            for (int u = 0; u < 2; ++u) {
                EXPECT_NEAR(entry[size_t(16 + 2 * v + u)], coefficient(image.get(), x, y, 1, v, u), 1e-4);
                EXPECT_NEAR(entry[size_t(20 + 2 * v + u)], coefficient(image.get(), x, y, 2, v, u), 1e-4);
            }
        }
    }
}

TEST(WHTFeatures, RefusesWhatIsNoRGBImage)
{
    std::vector<std::array<float, 24>> features(3);
    EXPECT_EQ(KXStructureShiftComputeWHTFeatures(nullptr, features), kKXErrBadParam);
    EXPECT_TRUE(features.empty());
    const KXImagePtr grey = KXImageMake({0, 0, 4, 4}, 8, 1);
    EXPECT_EQ(KXStructureShiftComputeWHTFeatures(grey.get(), features), kKXErrBadParam);
    const KXImagePtr greyAlpha = KXImageMake({0, 0, 4, 4}, 8, 2);
    EXPECT_EQ(KXStructureShiftComputeWHTFeatures(greyAlpha.get(), features), kKXErrBadParam);
    EXPECT_TRUE(features.empty());

    const KXImagePtr pixel = makeTestPicture({0, 0, 1, 1}, {.depth = 16, .planes = 4});
    ASSERT_OK(KXStructureShiftComputeWHTFeatures(pixel.get(), features));
    ASSERT_EQ(features.size(), 1u);
    for (size_t i = 1; i < 24; ++i)
        if (i != 16 && i != 20)
            EXPECT_NEAR(features[0][i], 0, 1e-5) << i;
}

} // namespace
