#include "Common/StructureShift/KXStructureShiftNNF.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestPictures.h"

#include <cmath>

namespace {

/// The Walsh rows of sequency 0 to 3 at four points; a patch of P pixels repeats each entry P / 4 times.
constexpr int kWalsh[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};

int walsh(int s, int i, int p)
{
    return kWalsh[s][i / (p / 4)];
}

int quarter(int t)
{
    return t >= 0 ? (t + 128) / 256 : -((128 - t) / 256);
}

/// The 12-bit luma, Cb and Cr of a pixel of an 8-bit RGB image.
std::array<int, 3> lumaChroma(const __KXImage* image, int x, int y)
{
    const uint8_t* p = image->pixel<uint8_t>(x, y);
    const int r = p[0] * 16, g = p[1] * 16, b = p[2] * 16;
    return {(77 * r + 150 * g + 29 * b + 128) >> 8, quarter(128 * b - 85 * g - 43 * r),
            quarter(128 * r - 107 * g - 21 * b)};
}

/// One coefficient of the patch at (x, y) straight from its definition, over every pixel of the patch at once.
int coefficient(const __KXImage* image, int x, int y, int p, int channel, int v, int u)
{
    int64_t sum = 0;
    for (int k = 0; k < p; ++k)
        for (int l = 0; l < p; ++l)
            sum += int64_t(walsh(v, k, p)) * walsh(u, l, p) * lumaChroma(image, x + l, y + k)[size_t(channel)];
    const int64_t twice = 2 * p;
    return int(sum >= 0 ? (sum + p) / twice : -((p - sum) / twice));
}

} // namespace

// The descriptors that the search compares are the Walsh-Hadamard coefficients of each patch, whatever the patch size
// and wherever the rectangle lies in the image.
TEST(StructureShiftDescriptors, EveryComponentIsItsTransformCoefficient)
{
    const KXImagePtr image = makeTestPicture({5, -3, 41, 37}, {.depth = 8, .planes = 3});
    for (const int p : {4, 8, 16}) {
        SCOPED_TRACE(p);
        const _KXRect rect {7, -1, 30, 25};
        std::vector<KXStructureShiftPatchDescriptor> descriptors;
        ASSERT_OK(KXStructureShiftComputeDescriptors(image.get(), rect, p, descriptors));
        // Positions whose patch would leave the image aren't searched.
        const int width = std::min(rect.width, 5 + 41 - p + 1 - rect.x);
        const int height = std::min(rect.height, -3 + 37 - p + 1 - rect.y);
        ASSERT_EQ(descriptors.size(), size_t(width * height));
        for (const auto& [gx, gy] : {std::pair {0, 0}, {width - 1, 0}, {3, height - 1}, {width - 1, height - 1}}) {
            const auto& d = descriptors[size_t(gy * width + gx)].components;
            const int x = rect.x + gx, y = rect.y + gy;
            for (int v = 0; v < 4; ++v)
                for (int u = 0; u < 4; ++u)
                    EXPECT_EQ(d[size_t(4 * v + u)], coefficient(image.get(), x, y, p, 0, v, u)) << gx << "," << gy;
            for (int v = 0; v < 2; ++v)
                for (int u = 0; u < 2; ++u) {
                    EXPECT_EQ(d[size_t(16 + 2 * v + u)], coefficient(image.get(), x, y, p, 1, v, u));
                    EXPECT_EQ(d[size_t(20 + 2 * v + u)], coefficient(image.get(), x, y, p, 2, v, u));
                }
        }
    }
}

TEST(StructureShiftDescriptors, RefusesWhatIsNoRGBImageOrNoPatch)
{
    std::vector<KXStructureShiftPatchDescriptor> descriptors(3);
    EXPECT_EQ(KXStructureShiftComputeDescriptors(nullptr, {0, 0, 4, 4}, 4, descriptors), kKXErrBadParam);
    EXPECT_TRUE(descriptors.empty());
    const KXImagePtr grey = KXImageMake({0, 0, 8, 8}, 8, 1);
    EXPECT_EQ(KXStructureShiftComputeDescriptors(grey.get(), {0, 0, 8, 8}, 4, descriptors), kKXErrBadParam);
    const KXImagePtr rgb = makeTestPicture({0, 0, 8, 8}, {.depth = 8, .planes = 3});
    EXPECT_EQ(KXStructureShiftComputeDescriptors(rgb.get(), {0, 0, 8, 8}, 5, descriptors), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeDescriptors(rgb.get(), {0, 0, 8, 8}, 16, descriptors), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeDescriptors(rgb.get(), {1, 0, 8, 8}, 4, descriptors), kKXErrBadParam);
    ASSERT_OK(KXStructureShiftComputeDescriptors(rgb.get(), {0, 0, 8, 8}, 8, descriptors));
    EXPECT_EQ(descriptors.size(), 1u);
}
