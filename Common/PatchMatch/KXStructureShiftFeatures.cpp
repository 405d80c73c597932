/*
 * Computes the sliding 8 x 8 transform tile by tile. A tile is read as three float planes, each of
 * its rows is transformed at 56 starting columns, and a second pass combines eight of those row
 * results into the 24 values of a pixel. Splitting the transform this way lets vertically
 * overlapping blocks share their row sums. Finished tiles are copied into a local vector that
 * replaces the caller's only at the end.
 */
#include "Common/PatchMatch/KXStructureShiftFeatures.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

namespace {

/// The first four 8-point Walsh functions, in sequency order.
constexpr int8_t kWalsh[4][8] = {
    {1, 1, 1, 1, 1, 1, 1, 1},
    {1, 1, 1, 1, -1, -1, -1, -1},
    {1, 1, -1, -1, -1, -1, 1, 1},
    {1, 1, -1, -1, 1, 1, -1, -1},
};

/// Tiles of 56 x 56 outputs read 64 x 64 pixels, for the 8 x 8 blocks that start in them.
constexpr int kTile = 64;
// The last block of a tile starts at 55 and ends at 62, so blocks never reach past the 64 pixels
// that were read.
constexpr int kOutputs = 56;
constexpr int kBlock = 8;
constexpr int kMaxSide = 0x7FFFFFF8;

/// The row transform of one block row: four luma sums, then two of Cb and two of Cr.
using RowSums = std::array<float, 8>;

} // namespace

int KXStructureShiftComputeWHTFeatures(__KXImage* image, std::vector<std::array<float, 24>>& features)
{
    features.clear();
    if (!image)
        return kKXErrBadParam;
    KXImageCreateParams params;
    if (const int status = KXImageGetCreateParams(image, &params); status != kKXNoError)
        return status;
    const _KXRect bounds = params.bounds;
    // Alpha does not count as a colour plane, so grey and grey-with-alpha images are turned away
    // here.
    if (bounds.width < 1 || bounds.height < 1 || bounds.width > kMaxSide || bounds.height > kMaxSide
        || params.planes - params.transparency < 3 || params.colorSpace != kKXColorSpaceTypeRGB)
        return kKXErrBadParam;

    const int width = bounds.width;
    const int height = bounds.height;
    std::vector<std::array<float, 24>> result(size_t(width) * size_t(height));
    std::vector<float> tile(size_t(3) * kTile * kTile);
    // Row sums are kept for all 64 tile rows, not just 56, because the column pass of output row y
    // reads rows y to y + 7.
    std::vector<RowSums> rows(size_t(kTile) * kOutputs);
    std::vector<std::array<float, 24>> tileFeatures(size_t(kOutputs) * kOutputs);
    const KXImageLayout layout = KXImageLayout::planar(32, kKXImageDataTypeFloat, 3, {kTile, kTile});

    for (int ty = 0; ty < height; ty += kOutputs) {
        for (int tx = 0; tx < width; tx += kOutputs) {
            const _KXRect rect = KXRectMake(bounds.x + tx, bounds.y + ty, kTile, kTile);
            // Tiles at the right and bottom run past the image, and clamping supplies the repeated
            // edge. At width 100 the second tile reads columns 56 to 119, and 100 to 119 repeat
            // column 99.
            if (const int status = KXImageReadWithConversionClampToEdge(image, rect, layout, 1, tile.data());
                status != kKXNoError)
                return KX_LOGGED(status);

            const float* red = tile.data();
            // The layout is planar, so each colour follows the previous one after a full 64 x 64
            // plane.
            const float* green = red + kTile * kTile;
            const float* blue = green + kTile * kTile;
            for (int r = 0; r < kTile; ++r) {
                for (int c = 0; c < kOutputs; ++c) {
                    RowSums sums {};
                    for (int k = 0; k < kBlock; ++k) {
                        const int i = r * kTile + c + k;
                        const float y = 0.299f * red[i] + 0.587f * green[i] + 0.114f * blue[i];
                        const float cb = -0.168736f * red[i] - 0.331264f * green[i] + 0.5f * blue[i];
                        const float cr = 0.5f * red[i] - 0.418688f * green[i] - 0.081312f * blue[i];
                        for (int u = 0; u < 4; ++u)
                            sums[size_t(u)] += float(kWalsh[u][k]) * y;
                        // Chroma keeps two sequencies per direction where luma keeps four, hence 4
                        // + 2 + 2 sums per block row.
                        for (int u = 0; u < 2; ++u) {
                            sums[size_t(4 + u)] += float(kWalsh[u][k]) * cb;
                            sums[size_t(6 + u)] += float(kWalsh[u][k]) * cr;
                        }
                    }
                    rows[size_t(r) * kOutputs + size_t(c)] = sums;
                }
            }

            for (int y = 0; y < kOutputs; ++y) {
                for (int x = 0; x < kOutputs; ++x) {
                    std::array<float, 24> entry {};
                    for (int k = 0; k < kBlock; ++k) {
                        const RowSums& sums = rows[size_t(y + k) * kOutputs + size_t(x)];
                        // v is the vertical sequency and u the horizontal one, already applied in
                        // the row sums.
                        for (int v = 0; v < 4; ++v)
                            for (int u = 0; u < 4; ++u)
                                entry[size_t(4 * v + u)] += float(kWalsh[v][k]) * sums[size_t(u)];
                        for (int v = 0; v < 2; ++v) {
                            for (int u = 0; u < 2; ++u) {
                                entry[size_t(16 + 2 * v + u)] += float(kWalsh[v][k]) * sums[size_t(4 + u)];
                                entry[size_t(20 + 2 * v + u)] += float(kWalsh[v][k]) * sums[size_t(6 + u)];
                            }
                        }
                    }
                    // A product of two Walsh functions has 64 entries of +1 or -1 and thus length
                    // 8; dividing by 8 makes it a unit vector. A flat grey block of value 0.5
                    // gives 64 * 0.5 / 8 = 4 at index 0 and, up to rounding, 0 elsewhere.
                    for (float& value : entry)
                        value *= 0.125f;
                    tileFeatures[size_t(y) * kOutputs + size_t(x)] = entry;
                }
            }

            // Only outputs inside the image are kept. At width 100 the tile at 56 contributes
            // min(56, 44) = 44 columns.
            const int tileRows = std::min(kOutputs, height - ty);
            const int tileColumns = std::min(kOutputs, width - tx);
            for (int y = 0; y < tileRows; ++y)
                for (int x = 0; x < tileColumns; ++x)
                    result[size_t(ty + y) * size_t(width) + size_t(tx + x)]
                        = tileFeatures[size_t(y) * kOutputs + size_t(x)];
        }
    }
    features = std::move(result);
    return kKXNoError;
}
