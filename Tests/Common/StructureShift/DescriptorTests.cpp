#include "Common/StructureShift/KXStructureShiftNNF.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/TestPictures.h"

#include <cmath>
#include <limits>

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

/// The descriptors of the positions of `rect`, by the steps that the tree search takes: grid, block, transform.
template <int P>
std::vector<KXStructureShiftPatchDescriptor> describe(__KXImage* image, _KXRect rect)
{
    KXImageCreateParams params;
    EXPECT_OK(KXImageGetCreateParams(image, &params));
    const KXStructureShiftNNFGrid grid = KXStructureShiftComputeNNFGrid<P>(params.bounds, rect);
    KXStructureShiftNNFSource source;
    EXPECT_OK(KXStructureShiftLoadNNFSource<uint8_t>(image, params, grid, source));
    std::vector<KXStructureShiftPatchDescriptor> descriptors;
    KXStructureShiftComputePatchDescriptors<P>(source.lumaChroma.front().data(), source.imageWidth, source.imageHeight,
                                               source.gridWidth, source.gridHeight, descriptors);
    return descriptors;
}

std::vector<KXStructureShiftPatchDescriptor> describe(__KXImage* image, _KXRect rect, int p)
{
    return p == 4 ? describe<4>(image, rect) : p == 8 ? describe<8>(image, rect) : describe<16>(image, rect);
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
        const std::vector<KXStructureShiftPatchDescriptor> descriptors = describe(image.get(), rect, p);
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

// A picture wider than one tile of the transform: every position still gets its own coefficients.
TEST(StructureShiftDescriptors, ManyTilesGiveWhatOnePatchAtATimeGives)
{
    const KXImagePtr image = makeTestPicture({0, 0, 150, 71}, {.depth = 8, .planes = 3});
    const std::vector<KXStructureShiftPatchDescriptor> descriptors = describe<8>(image.get(), {0, 0, 150, 71});
    ASSERT_EQ(descriptors.size(), size_t(143 * 64));
    for (const auto& [gx, gy] : {std::pair {63, 0}, {64, 0}, {128, 63}, {142, 63}, {70, 30}}) {
        const auto& d = descriptors[size_t(gy * 143 + gx)].components;
        for (int v = 0; v < 4; ++v)
            for (int u = 0; u < 4; ++u)
                EXPECT_EQ(d[size_t(4 * v + u)], coefficient(image.get(), gx, gy, 8, 0, v, u)) << gx << "," << gy;
        EXPECT_EQ(d[21], coefficient(image.get(), gx, gy, 8, 2, 0, 1)) << gx << "," << gy;
    }
}

// A block that doesn't cover its grid, or no block at all, gives no descriptors, so that the search matches nothing.
TEST(StructureShiftDescriptors, ABlockTooSmallForItsGridGivesNone)
{
    const std::vector<std::array<int16_t, 3>> block(size_t(11 * 11));
    std::vector<KXStructureShiftPatchDescriptor> descriptors(3);
    KXStructureShiftComputePatchDescriptors<8>(block.front().data(), 11, 11, 4, 4, descriptors);
    EXPECT_EQ(descriptors.size(), 16u);
    KXStructureShiftComputePatchDescriptors<8>(block.front().data(), 10, 11, 4, 4, descriptors);
    EXPECT_TRUE(descriptors.empty());
    KXStructureShiftComputePatchDescriptors<8>(nullptr, 11, 11, 4, 4, descriptors);
    EXPECT_TRUE(descriptors.empty());
}

// What each sample type becomes in the 8-bit block that the pixels are compared on, and in the 12-bit luma of the
// descriptors; the loader for the exhaustive search reads only the former.
TEST(StructureShiftDescriptors, SamplesBecomeEightAndTwelveBits)
{
    struct Case {
        int depth;
        float value;
        int byte, twelve;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {Case {8, 1.0f, 255, 4080}, Case {16, 1.0f, 255, 4095}, Case {32, 1.5f, 255, 4095},
                          Case {32, -0.2f, 0, 0}, Case {32, nan, 0, 0}, Case {32, 0.5f, 128, 2048}}) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.value);
        const KXImagePtr image = KXImageMake({0, 0, 4, 4}, c.depth, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                KXImageSetPixel(image, x, y, {c.value, c.value, c.value, 1});
        if (c.depth == 32)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    std::fill_n(image->pixel<float>(x, y), 3, c.value);
        KXImageCreateParams params;
        ASSERT_OK(KXImageGetCreateParams(image.get(), &params));
        const KXStructureShiftNNFGrid grid = KXStructureShiftComputeNNFGrid<4>(params.bounds, params.bounds);
        KXStructureShiftNNFSource full, rgb;
        const int status = c.depth == 8  ? KXStructureShiftLoadNNFSource<uint8_t>(image.get(), params, grid, full)
                         : c.depth == 16 ? KXStructureShiftLoadNNFSource<uint16_t>(image.get(), params, grid, full)
                                         : KXStructureShiftLoadNNFSource<float>(image.get(), params, grid, full);
        ASSERT_OK(status);
        ASSERT_EQ(full.rgb.size(), 48u);
        EXPECT_EQ(full.rgb[0], c.byte);
        EXPECT_EQ(full.rgb[47], c.byte);
        EXPECT_EQ(full.lumaChroma[5][0], c.twelve);
        EXPECT_EQ(full.lumaChroma[5][1], 0);
        if (c.depth == 32) {
            EXPECT_EQ(KXStructureShiftFloatToSample12(c.value), c.twelve);
            ASSERT_OK(KXStructureShiftLoadNNFSourceRGB<float>(image.get(), params, grid, rgb));
            EXPECT_EQ(rgb.rgb, full.rgb);
            EXPECT_TRUE(rgb.lumaChroma.empty());
        }
    }
}
