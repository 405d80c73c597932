/*
 * Describes each pixel of an RGB image by 24 Walsh-Hadamard coefficients of the 8 x 8 block that
 * starts there. The image is worked through in tiles that give 56 x 56 results from 64 x 64 pixels
 * read as float. For each tile the row transform fills a buffer of horizontal sums, the column
 * transform combines eight of its rows into each feature, and the part inside the image is copied
 * to the result. The buffers are reused from tile to tile, so the two passes must run in that
 * order.
 */
#include "Common/StructureShift/KXStructureShiftFeatures.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"

#include <algorithm>
#include <cstdint>

namespace {

/// Output pixels of a tile a side, and the pixels read a side: a block reaches 7 pixels past its corner.
constexpr int kTile = 56;
constexpr int kBlock = 8;
constexpr int kRead = 64;
constexpr int kLargestSide = 0x7FFFFFF8;

/// The first four 8-point Walsh functions in sequency order.
constexpr int8_t kWalsh[4][kBlock] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, -1, -1, -1, -1},
    {1, 1, -1, -1, -1, -1, 1, 1},
    {1, 1, -1, -1, 1, 1, -1, -1},
};

/// The row transform of one block row: luma by W0..W3, Cb and Cr by W0 and W1.
using RowSums = std::array<float, 8>;
using Features = std::array<float, 24>;

/// Three planar 64 x 64 float planes, in R, G, B order.
constexpr KXImageLayout kTileLayout {32, kKXImageDataTypeFloat, 3, kRead * 4, 4, kRead* kRead * 4};

// All 64 rows are transformed, not just the 56 in which a block starts, because the block at row
// 55 reaches down to row 62. Columns work the same way: c + k is at most 55 + 7 = 62, so a read
// never leaves its row.
void transformRows(const std::vector<float>& tile, std::vector<RowSums>& rows)
{
    const float* red = tile.data();
    const float* green = red + kRead * kRead;
    const float* blue = green + kRead * kRead;
    for (int r = 0; r < kRead; ++r) {
        for (int c = 0; c < kTile; ++c) {
            RowSums sums {};
            for (int k = 0; k < kBlock; ++k) {
                const int at = r * kRead + c + k;
                const float R = red[at], G = green[at], B = blue[at];
                const float y = 0.299f * R + 0.587f * G + 0.114f * B;
                const float cb = -0.168736f * R - 0.331264f * G + 0.5f * B;
                const float cr = 0.5f * R - 0.418688f * G - 0.081312f * B;
                for (int u = 0; u < 4; ++u)
                    sums[size_t(u)] += float(kWalsh[u][k]) * y;
                for (int u = 0; u < 2; ++u) {
                    sums[size_t(4 + u)] += float(kWalsh[u][k]) * cb;
                    sums[size_t(6 + u)] += float(kWalsh[u][k]) * cr;
                }
            }
            rows[size_t(r * kTile + c)] = sums;
        }
    }
}

void transformColumns(const std::vector<RowSums>& rows, std::vector<Features>& features)
{
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            Features out {};
            for (int k = 0; k < kBlock; ++k) {
                // These horizontal sums are worked out once and shared by the blocks at the same x
                // that overlap the row, which spares a 64-term sum for each coefficient.
                const RowSums& row = rows[size_t((y + k) * kTile + x)];
                for (int v = 0; v < 4; ++v) {
                    const float w = float(kWalsh[v][k]);
                    for (int u = 0; u < 4; ++u)
                        out[size_t(4 * v + u)] += w * row[size_t(u)];
                }
                for (int v = 0; v < 2; ++v) {
                    const float w = float(kWalsh[v][k]);
                    for (int u = 0; u < 2; ++u) {
                        out[size_t(16 + 2 * v + u)] += w * row[size_t(4 + u)];
                        out[size_t(20 + 2 * v + u)] += w * row[size_t(6 + u)];
                    }
                }
            }
            // Each 8-point pass needs a factor of 1 / sqrt(8) to be orthonormal, so the two
            // together need 1/8. A block of constant luma 1 sums to 64 and gives 8 as coefficient
            // 0.
            for (float& value : out)
                value *= 0.125f;
            features[size_t(y * kTile + x)] = out;
        }
    }
}

} // namespace

int KXStructureShiftComputeWHTFeatures(__KXImage* image, std::vector<Features>& features)
{
    features.clear();
    if (!image)
        return kKXErrBadParam;
    KXImageCreateParams params;
    if (const int status = KXImageGetCreateParams(image, &params); status != kKXNoError)
        return status;
    const _KXRect bounds = params.bounds;
    // Alpha does not count as a colour channel: 4 planes with a transparency of 1 leave 3 and
    // pass.
    if (bounds.width < 1 || bounds.height < 1 || bounds.width > kLargestSide || bounds.height > kLargestSide
        || params.planes - params.transparency < 3 || params.colorSpace != kKXColorSpaceTypeRGB)
        return kKXErrBadParam;

    const int width = bounds.width, height = bounds.height;
    std::vector<Features> result(size_t(width) * size_t(height));
    std::vector<float> tile(size_t(3 * kRead * kRead));
    std::vector<RowSums> rows(size_t(kRead * kTile));
    std::vector<Features> tileFeatures(size_t(kTile * kTile));
    for (int ty = 0; ty < height; ty += kTile) {
        for (int tx = 0; tx < width; tx += kTile) {
            const _KXRect rect = KXRectMake(bounds.x + tx, bounds.y + ty, kRead, kRead);
            KX_TRY(KXImageReadWithConversionClampToEdge(image, rect, kTileLayout, 1, tile.data()));
            transformRows(tile, rows);
            transformColumns(rows, tileFeatures);
            // The last tiles are read in full but copied in part: at width 100 the tile at 56
            // keeps min(56, 100 - 56) = 44 columns.
            const int tileHeight = std::min(kTile, height - ty), tileWidth = std::min(kTile, width - tx);
            for (int y = 0; y < tileHeight; ++y)
                std::copy_n(tileFeatures.begin() + ptrdiff_t(y) * kTile, tileWidth,
                            result.begin() + (ptrdiff_t(ty) + y) * width + tx);
        }
    }
    features = std::move(result);
    return kKXNoError;
}
