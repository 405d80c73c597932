/*
 * Builds a field that gives each patch position in a rectangle the offset to a similar patch at
 * least a minimum distance away. Both entries go through one body that checks the images, picks
 * the patch size and sample type, loads the pixels the patches cover, searches, and writes the
 * field last. The exact search compares pairs of patches directly. The approximate one turns
 * patches into 24 Walsh coefficients, sorts them into a KD-tree, and reuses the matches of the
 * left and upper neighbours, so it has to visit positions in raster order. Positions and
 * candidates share one numbering, row * gridWidth + column.
 */
#include "Common/StructureShift/KXStructureShiftNNF.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

constexpr int kLeafSize = 8;
constexpr int kNearestCount = 16;
// Offsets between positions of a side this long lie within -32767 to 32767, so adding 32768 gives
// 1 to 65535. That fits 16 bits and leaves 0 free for positions without a match.
constexpr int kMaxSide = 32768;

bool cancelled(__KXProgress* progress)
{
    return progress && KXProgressGetCancel(progress);
}

/// The Walsh function of sequency s at P points: the 4-point rows, each entry repeated P / 4 times.
template <int P>
constexpr int walsh(int s, int i)
{
    // Row s changes sign s times. For P = 8, i = 5 falls in quarter 2, so s = 2 gives -1.
    constexpr int rows[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    return rows[s][i / (P / 4)];
}

/// Division by 2P, rounded half away from zero.
template <int P>
int16_t roundCoefficient(int64_t t)
{
    // For P = 4, 12 gives 2 and -12 gives -2. With 12-bit luma the largest result is 16 * 16 *
    // 4095 / 32 = 32760 at P = 16, which still fits int16_t.
    return int16_t(t >= 0 ? (t + P) / (2 * P) : -((P - t) / (2 * P)));
}

int32_t q256(int32_t t)
{
    // Positive and negative values round alike, half away from zero: 128 gives 1 and -128 gives
    // -1. A plain shift would round negative values downwards and skew the chroma.
    return t >= 0 ? (t + 128) / 256 : -((128 - t) / 256);
}

template <class Sample>
void convert(Sample sample, uint8_t& byte, int32_t& twelve)
{
    // Each sample is kept twice: as a byte for comparing patches on pixels, and on a 12-bit scale
    // for the descriptors. An 8-bit 255 becomes 4080, and a 16-bit 0x1234 becomes 0x12 and 0x123.
    if constexpr (std::is_same_v<Sample, uint8_t>) {
        byte = sample;
        twelve = int32_t(sample) * 16;
    } else if constexpr (std::is_same_v<Sample, uint16_t>) {
        byte = uint8_t(sample >> 8);
        twelve = int32_t(sample >> 4);
    } else {
        // Values outside 0 to 1 are clamped, and NaN or infinity becomes 0, before rounding to an
        // integer.
        byte = std::isfinite(sample) ? uint8_t(std::lround(std::clamp(double(sample), 0.0, 1.0) * 255.0)) : 0;
        twelve = KXStructureShiftFloatToSample12(sample);
    }
}

/// Reads the block that the patches cover, row by row, converting in the same pass.
template <class Sample, bool LumaChroma>
int readBlock(__KXImage* image, const KXImageCreateParams& params, const KXStructureShiftNNFGrid& grid,
              KXStructureShiftNNFSource& source)
{
    source.imageWidth = grid.imageWidth;
    source.imageHeight = grid.imageHeight;
    source.gridWidth = grid.gridWidth;
    source.gridHeight = grid.gridHeight;
    // An empty grid isn't an error; the pixel vectors are left as they were.
    if (grid.gridWidth < 1 || grid.gridHeight < 1)
        return kKXNoError;
    const size_t pixels = size_t(grid.imageWidth) * size_t(grid.imageHeight);
    source.rgb.assign(pixels * 3, 0);
    if constexpr (LumaChroma)
        source.lumaChroma.assign(pixels, {});
    KXImageAccess access(image);
    for (int r = 0; r < grid.imageHeight; ++r) {
        // The grid's start is relative to the image bounds, so the bounds' origin is added back to
        // address the row.
        const Sample* row
            = access.ReadRow<Sample>(params.bounds.y + grid.startY + r, params.bounds.x + grid.startX, grid.imageWidth);
        if (!row)
            return KX_LOGGED(kKXErrGeneric);
        for (int c = 0; c < grid.imageWidth; ++c) {
            const size_t i = size_t(r) * size_t(grid.imageWidth) + size_t(c);
            int32_t rgb12[3];
            // The first three planes are taken as red, green and blue; stepping by `planes` skips
            // whatever follows them, such as transparency.
            for (int k = 0; k < 3; ++k)
                convert(row[ptrdiff_t(c) * params.planes + k], source.rgb[i * 3 + size_t(k)], rgb12[k]);
            if constexpr (LumaChroma) {
                const int32_t R = rgb12[0], G = rgb12[1], B = rgb12[2];
                // The luma weights add up to 256 and those of each chroma to 0, so a grey of 1000
                // gives luma 1000 and both chromas 0. Luma can't be negative, which is why a shift
                // is enough for it.
                source.lumaChroma[i]
                    = {int16_t((77 * R + 150 * G + 29 * B + 128) >> 8), int16_t(q256(128 * B - 85 * G - 43 * R)),
                       int16_t(q256(128 * R - 107 * G - 21 * B))};
            }
        }
    }
    return kKXNoError;
}

} // namespace

int32_t KXStructureShiftFloatToSample12(float sample)
{
    // The test has to come first, because clamping leaves NaN as it is and rounding NaN gives no
    // defined value. For finite input, 0.5 becomes 2048 and anything above 1 becomes 4095.
    if (!std::isfinite(sample))
        return 0;
    return int32_t(std::lround(std::clamp(double(sample), 0.0, 1.0) * 4095.0));
}

template <int P>
KXStructureShiftNNFGrid KXStructureShiftComputeNNFGrid(_KXRect bounds, const _KXRect& rect)
{
    KXStructureShiftNNFGrid grid;
    grid.startX = rect.x - bounds.x;
    grid.startY = rect.y - bounds.y;
    // A position counts if its patch starts inside the rectangle and ends inside the image, so
    // patches may reach past the rectangle but not past the image. With P = 8, an image 100 wide
    // and a rectangle covering columns 90 to 99, min(93, 100) - 90 leaves 3 positions.
    grid.gridWidth = std::max(0, std::min(bounds.width - P + 1, grid.startX + rect.width) - grid.startX);
    grid.gridHeight = std::max(0, std::min(bounds.height - P + 1, grid.startY + rect.height) - grid.startY);
    if (grid.gridWidth >= 1 && grid.gridHeight >= 1) {
        // The block to load is wider than the grid by P - 1, since the last patch still needs its
        // full width: 3 positions of size 8 cover 10 pixels.
        grid.imageWidth = grid.gridWidth + P - 1;
        grid.imageHeight = grid.gridHeight + P - 1;
    }
    return grid;
}

template <class Sample>
int KXStructureShiftLoadNNFSource(__KXImage* image, const KXImageCreateParams& imageParams,
                                  const KXStructureShiftNNFGrid& grid, KXStructureShiftNNFSource& source)
{
    // The tree search needs both forms: luma and chroma for the descriptors, and bytes for the
    // final comparison of patches.
    return readBlock<Sample, true>(image, imageParams, grid, source);
}

template <class Sample>
int KXStructureShiftLoadNNFSourceRGB(__KXImage* image, const KXImageCreateParams& imageParams,
                                     const KXStructureShiftNNFGrid& grid, KXStructureShiftNNFSource& source)
{
    // The brute-force search compares bytes alone, so the luma and chroma values aren't computed
    // or stored.
    return readBlock<Sample, false>(image, imageParams, grid, source);
}

template <int P>
void KXStructureShiftComputePatchDescriptors(const int16_t* lumaChroma, int32_t imageWidth, int32_t imageHeight,
                                             int32_t gridWidth, int32_t gridHeight,
                                             std::vector<KXStructureShiftPatchDescriptor>& descriptors)
{
    descriptors.resize(size_t(std::max(0, gridWidth)) * size_t(std::max(0, gridHeight)));
    if (descriptors.empty())
        return;
    // Unsuitable input gives an empty result instead of an error. The tree search sees that the
    // count differs from the grid's and leaves each position unmatched.
    if (!lumaChroma || imageWidth < gridWidth + P - 1 || imageHeight < gridHeight + P - 1) {
        descriptors.clear();
        return;
    }
    // The transform is separable: a row pass of eight Walsh sums per position column, then a column pass of the 24
    // coefficients. Tiles of 64 x 64 positions keep the row sums of one tile, whatever the size of the image.
    constexpr int kTile = 64;
    struct alignas(32) RowSums {
        int32_t s[8];
    };
    // The extra P - 1 rows hold the sums that patches starting in a tile's last rows reach down
    // to. For P = 16 the buffer has 79 rows of 64 entries.
    std::vector<RowSums> rows(size_t(kTile + P - 1) * kTile, RowSums {});
    for (int ty = 0; ty < gridHeight; ty += kTile) {
        const int th = std::min(kTile, gridHeight - ty);
        for (int tx = 0; tx < gridWidth; tx += kTile) {
            const int tw = std::min(kTile, gridWidth - tx);
            for (int r = 0; r < th + P - 1; ++r)
                for (int c = 0; c < tw; ++c) {
                    // Samples are interleaved as luma and two chromas, three to a pixel, and
                    // imageWidth is the row stride in pixels.
                    const int16_t* ycc = lumaChroma + (size_t(ty + r) * size_t(imageWidth) + size_t(tx + c)) * 3;
                    RowSums sums {};
                    for (int l = 0; l < P; ++l, ycc += 3) {
                        // Luma gets all four sequencies and each chroma just the lowest two, so
                        // the descriptor carries more luma detail than colour. The sums fit 32
                        // bits easily: 16 samples of 4095 make 65520.
                        for (int s = 0; s < 4; ++s)
                            sums.s[s] += walsh<P>(s, l) * ycc[0];
                        sums.s[4] += walsh<P>(0, l) * ycc[1];
                        sums.s[5] += walsh<P>(1, l) * ycc[1];
                        sums.s[6] += walsh<P>(0, l) * ycc[2];
                        sums.s[7] += walsh<P>(1, l) * ycc[2];
                    }
                    rows[size_t(r) * kTile + size_t(c)] = sums;
                }
            for (int r = 0; r < th; ++r)
                for (int c = 0; c < tw; ++c) {
                    int64_t coefficients[24] = {};
                    for (int k = 0; k < P; ++k) {
                        // The patch at row r combines row sums r to r + P - 1. Neighbouring rows
                        // share most of them, which is what the separate row pass saves.
                        const RowSums& sums = rows[size_t(r + k) * kTile + size_t(c)];
                        for (int v = 0; v < 4; ++v) {
                            const int w = walsh<P>(v, k);
                            for (int u = 0; u < 4; ++u)
                                coefficients[4 * v + u] += int64_t(w) * sums.s[u];
                            // The layout is 16 luma coefficients at 4 * v + u, then four of the
                            // first chroma from 16 and four of the second from 20. Distances
                            // compare equal indices, so the order must be the same for each
                            // descriptor.
                            if (v < 2)
                                for (int u = 0; u < 2; ++u) {
                                    coefficients[16 + 2 * v + u] += int64_t(w) * sums.s[4 + u];
                                    coefficients[20 + 2 * v + u] += int64_t(w) * sums.s[6 + u];
                                }
                        }
                    }
                    auto& d = descriptors[size_t(ty + r) * size_t(gridWidth) + size_t(tx + c)].components;
                    for (int i = 0; i < 24; ++i)
                        d[size_t(i)] = roundCoefficient<P>(coefficients[i]);
                }
        }
    }
}

template <int P>
uint32_t KXStructureShiftPatchSAD(const KXStructureShiftNNFSource& source, int32_t ax, int32_t ay, int32_t bx,
                                  int32_t by, uint32_t bound)
{
    // Both positions must lie inside the grid, where the loaded block covers the whole patch. The
    // largest sum, 768 differences of 255 at P = 16, is 195840.
    uint32_t sum = 0;
    const size_t stride = size_t(source.imageWidth) * 3;
    for (int k = 0; k < P; ++k) {
        const uint8_t* a = source.rgb.data() + size_t(ay + k) * stride + size_t(ax) * 3;
        const uint8_t* b = source.rgb.data() + size_t(by + k) * stride + size_t(bx) * 3;
        for (int i = 0; i < 3 * P; ++i)
            sum += uint32_t(std::abs(int(a[i]) - int(b[i])));
        // A sum above `bound` may be partial, so callers may only conclude that it is too large. A
        // sum equal to the bound is complete, which the callers need to settle ties by index.
        if (sum > bound)
            return sum;
    }
    return sum;
}

// The instances that the builders use, one per patch size and sample type.
template KXStructureShiftNNFGrid KXStructureShiftComputeNNFGrid<4>(_KXRect, const _KXRect&);
template void KXStructureShiftComputePatchDescriptors<4>(const int16_t*, int32_t, int32_t, int32_t, int32_t,
                                                         std::vector<KXStructureShiftPatchDescriptor>&);
template uint32_t KXStructureShiftPatchSAD<4>(const KXStructureShiftNNFSource&, int32_t, int32_t, int32_t, int32_t,
                                              uint32_t);
template KXStructureShiftNNFGrid KXStructureShiftComputeNNFGrid<8>(_KXRect, const _KXRect&);
template void KXStructureShiftComputePatchDescriptors<8>(const int16_t*, int32_t, int32_t, int32_t, int32_t,
                                                         std::vector<KXStructureShiftPatchDescriptor>&);
template uint32_t KXStructureShiftPatchSAD<8>(const KXStructureShiftNNFSource&, int32_t, int32_t, int32_t, int32_t,
                                              uint32_t);
template KXStructureShiftNNFGrid KXStructureShiftComputeNNFGrid<16>(_KXRect, const _KXRect&);
template void KXStructureShiftComputePatchDescriptors<16>(const int16_t*, int32_t, int32_t, int32_t, int32_t,
                                                          std::vector<KXStructureShiftPatchDescriptor>&);
template uint32_t KXStructureShiftPatchSAD<16>(const KXStructureShiftNNFSource&, int32_t, int32_t, int32_t, int32_t,
                                               uint32_t);
// The loaders vary by sample type but not by patch size, because the grid already includes the P -
// 1 margin.
template int KXStructureShiftLoadNNFSource<uint8_t>(__KXImage*, const KXImageCreateParams&,
                                                    const KXStructureShiftNNFGrid&, KXStructureShiftNNFSource&);
template int KXStructureShiftLoadNNFSourceRGB<uint8_t>(__KXImage*, const KXImageCreateParams&,
                                                       const KXStructureShiftNNFGrid&, KXStructureShiftNNFSource&);
template int KXStructureShiftLoadNNFSource<uint16_t>(__KXImage*, const KXImageCreateParams&,
                                                     const KXStructureShiftNNFGrid&, KXStructureShiftNNFSource&);
template int KXStructureShiftLoadNNFSourceRGB<uint16_t>(__KXImage*, const KXImageCreateParams&,
                                                        const KXStructureShiftNNFGrid&, KXStructureShiftNNFSource&);
template int KXStructureShiftLoadNNFSource<float>(__KXImage*, const KXImageCreateParams&,
                                                  const KXStructureShiftNNFGrid&, KXStructureShiftNNFSource&);
template int KXStructureShiftLoadNNFSourceRGB<float>(__KXImage*, const KXImageCreateParams&,
                                                     const KXStructureShiftNNFGrid&, KXStructureShiftNNFSource&);

namespace {

/// A candidate of one query position, with its descriptor distance and, once compared, its patch distance.
struct Match {
    // The position's number in the grid; gx and gy are the same position as column and row.
    int32_t candidate = -1;
    int32_t gx = 0;
    int32_t gy = 0;
    // Squared distance between descriptors, used for ranking and not comparable with
    // patchDistance, which is a sum of absolute byte differences.
    int64_t distance = 0;
    uint32_t patchDistance = 0;
};

/// The final choice among a position's candidates: the 16 nearest by descriptor are compared on pixels, and the best
/// two by patch distance (ties to the lower index) are kept.
template <int P>
void KXStructureShiftPickBestCandidates(const KXStructureShiftNNFSource& source, int gx, int gy, Match* matches,
                                        int count, int32_t* best, int32_t* second)
{
    *best = *second = -1;
    if (count <= 0)
        return;
    // Breaking ties by index makes the order, and so the cut at 16, independent of the order in
    // which the leaves were visited.
    std::sort(matches, matches + count, [](const Match& a, const Match& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.candidate < b.candidate;
    });
    const int considered = std::min(count, kNearestCount);
    const Match* bestMatch = nullptr;
    const Match* secondMatch = nullptr;
    auto before = [](const Match* a, const Match* b) {
        return a->patchDistance != b->patchDistance ? a->patchDistance < b->patchDistance : a->candidate < b->candidate;
    };
    for (int i = 0; i < considered; ++i) {
        Match& m = matches[i];
        // Until two matches are held there is no limit. After that the second best sets it, since
        // a patch worse than that can't enter the pair.
        const uint32_t bound = secondMatch ? secondMatch->patchDistance : 0xFFFFFFFFu;
        m.patchDistance = KXStructureShiftPatchSAD<P>(source, gx, gy, m.gx, m.gy, bound);
        // An equal distance goes on to the tests below, where a lower index can still win.
        if (m.patchDistance > bound)
            continue;
        // The former best moves down to second place. Patch distances 50, 30 and 40 lead to 50
        // alone, then 30 and 50, then 30 and 40.
        if (!bestMatch || before(&m, bestMatch)) {
            secondMatch = bestMatch;
            bestMatch = &m;
        } else if (!secondMatch || before(&m, secondMatch)) {
            secondMatch = &m;
        }
    }
    *best = bestMatch ? bestMatch->candidate : -1;
    *second = secondMatch ? secondMatch->candidate : -1;
}

/// Answers every position in raster order from its own leaf and the leaves of the matches propagated from its left
/// and upper neighbours, falling back to the exact 16-nearest search when they offer fewer than two candidates.
template <int P>
int KXStructureShiftSearchNNFWithKDTree(const KXStructureShiftNNFSource& source,
                                        std::vector<KXStructureShiftPatchDescriptor>&& descriptors, int minDistance,
                                        __KXProgress* progress, std::vector<int32_t>& nnf)
{
    const int gw = source.gridWidth, gh = source.gridHeight;
    const size_t n = size_t(gw) * size_t(gh);
    nnf.assign(n, -1);
    // The second-best matches aren't part of the result; they serve as further seeds for the
    // positions to the right and below.
    std::vector<int32_t> second(n, -1);
    // A descriptor count that differs from the grid's means there is nothing to search, and the
    // field stays at -1 with no error.
    if (n == 0 || descriptors.size() != n)
        return kKXNoError;
    KXStructureShiftCandidateKDTree tree;
    tree.build(std::move(descriptors));
    if (cancelled(progress))
        return kKXErrCancelled;
    // leafStart has one entry more than there are leaves, the end of the last one.
    const int leafCount = int(tree.leafStart.size()) - 1;
    std::vector<KXStructureShiftCandidateKDTree::Branch> stack;
    stack.reserve(29);
    KXStructureShiftCandidateKDTree::Result results[kNearestCount];
    std::vector<Match> matches;
    // Three leaves of up to 8 candidates make 24, and the fallback gives up to 16, so the vector
    // needn't grow inside the loop.
    matches.reserve(3 * kLeafSize);
    for (size_t p = 0; p < n; ++p) {
        if ((p & 0xFF) == 0 && cancelled(progress))
            return kKXErrCancelled;
        const int gx = int(p % size_t(gw)), gy = int(p / size_t(gw));
        const KXStructureShiftPatchDescriptor& q = tree.descriptorAt(int(p));
        struct Seed {
            int64_t distance;
            int32_t leaf;
        };
        // Four places are enough: the best and second match of the left neighbour and of the upper
        // one.
        Seed seeds[4];
        int seedCount = 0;
        auto addSeed = [&](int32_t source, int dx, int dy) {
            if (source < 0)
                return;
            // The neighbour's match is moved by the same step as the position itself, which keeps
            // the offset. With gw = 100, a left neighbour matched to 205 (column 5, row 2)
            // proposes 206. A candidate pushed off the grid is dropped.
            const int sx = source % gw + dx, sy = source / gw + dy;
            if (sx < 0 || sx >= gw || sy < 0 || sy >= gh)
                return;
            const int c = sy * gw + sx;
            // A seed leads to the whole leaf holding its candidate, whose other members are
            // similar patches too, rather than to that candidate alone.
            seeds[seedCount++]
                = {KXStructureShiftDescriptorDistance(q, tree.descriptorAt(c)), tree.candidateLeaf[size_t(c)]};
        };
        if (gx > 0) {
            addSeed(nnf[p - 1], 1, 0);
            addSeed(second[p - 1], 1, 0);
        }
        if (gy > 0) {
            addSeed(nnf[p - size_t(gw)], 0, 1);
            addSeed(second[p - size_t(gw)], 0, 1);
        }
        // Only two leaves can be added to the position's own, so the seeds closest by descriptor
        // go first.
        std::sort(seeds, seeds + seedCount, [](const Seed& a, const Seed& b) {
            return a.distance != b.distance ? a.distance < b.distance : a.leaf < b.leaf;
        });
        // Negative references are leaves. Going by value, the descent can end in a different leaf
        // from the one that stores this position when keys equal a split value.
        int node = tree.root;
        while (node >= 0)
            node = q.components[size_t(tree.splitDimension[size_t(node)])] < tree.splitValue[size_t(node)]
                     ? tree.lowerChild[size_t(node)]
                     : tree.upperChild[size_t(node)];
        int leaves[3] = {~node, -1, -1};
        int leafListed = 1;
        // Leaves are listed once each. A candidate belongs to a single leaf, so none can appear
        // twice among the matches and take both best places.
        for (int s = 0; s < seedCount && leafListed < 3; ++s)
            if (std::find(leaves, leaves + leafListed, seeds[s].leaf) == leaves + leafListed)
                leaves[leafListed++] = seeds[s].leaf;
        // The widening to 64 bits comes before the product, so a large minDistance can't overflow
        // it.
        const KXStructureShiftCandidateKDTree::SpatialFilter filter {gw, gx, gy, int64_t(minDistance) * minDistance};
        matches.clear();
        for (int i = 0; i < leafListed; ++i) {
            const int leaf = leaves[i];
            if (leaf < 0 || leaf >= leafCount)
                throw std::out_of_range("invalid leaf index");
            for (int pos = tree.leafStart[size_t(leaf)]; pos < tree.leafStart[size_t(leaf) + 1]; ++pos) {
                const int c = tree.leafItems[size_t(pos)];
                // Descriptors are stored in leaf order, so they are indexed by `pos`; `c` is the
                // grid position. Reading them in sequence also keeps a leaf's data together in
                // memory.
                if (filter.passes(c))
                    matches.push_back(
                        {c, c % gw, c / gw, KXStructureShiftDescriptorDistance(q, tree.descriptors[size_t(pos)]), 0});
            }
        }
        if (matches.size() < 2) {
            // The list is emptied first because the full search can return the same candidate
            // again, and a duplicate could fill both places.
            matches.clear();
            const int found = tree.searchNearest(q, results, kNearestCount, stack, filter);
            for (int i = 0; i < found; ++i)
                matches.push_back({results[i].candidate, results[i].candidate % gw, results[i].candidate / gw,
                                   results[i].distance, 0});
        }
        // Both results are written before the next position starts, which reads them as its left
        // neighbour's; the row below reads them as its upper neighbour's.
        KXStructureShiftPickBestCandidates<P>(source, gx, gy, matches.data(), int(matches.size()), &nnf[p], &second[p]);
    }
    return kKXNoError;
}

/// The approximate field: the descriptors of the source's luma and chroma, then the tree search over them.
template <int P>
int KXStructureShiftComputeNNFWithKDTree(const KXStructureShiftNNFSource& source, int minDistance,
                                         __KXProgress* progress, std::vector<int32_t>& nnf)
{
    if (cancelled(progress))
        return kKXErrCancelled;
    std::vector<KXStructureShiftPatchDescriptor> descriptors;
    // A source loaded without luma and chroma passes null here, which ends in a field without
    // matches.
    KXStructureShiftComputePatchDescriptors<P>(source.lumaChroma.empty() ? nullptr : source.lumaChroma.front().data(),
                                               source.imageWidth, source.imageHeight, source.gridWidth,
                                               source.gridHeight, descriptors);
    if (cancelled(progress))
        return kKXErrCancelled;
    return KXStructureShiftSearchNNFWithKDTree<P>(source, std::move(descriptors), minDistance, progress, nnf);
}

/// The exact field: every unordered pair of positions at least minDistance apart is compared once, and updates both
/// ends. Ties go to the lower index, so the result is the lowest-indexed patch of smallest SAD.
template <int P>
int KXStructureShiftSearchNNFBruteForce(const KXStructureShiftNNFSource& source, int minDistance,
                                        __KXProgress* progress, std::vector<int32_t>& nnf)
{
    const int gw = source.gridWidth;
    const size_t n
        = source.gridWidth > 0 && source.gridHeight > 0 ? size_t(source.gridWidth) * size_t(source.gridHeight) : 0;
    nnf.assign(n, -1);
    std::vector<uint32_t> best(n, 0xFFFFFFFFu);
    // The pair loop doesn't compare a position with itself, so with no minimum distance the
    // self-match is entered here. A lower-indexed patch with identical pixels can still replace
    // it.
    if (minDistance == 0)
        for (size_t i = 0; i < n; ++i) {
            nnf[i] = int32_t(i);
            best[i] = 0;
        }
    // Distances are compared squared, and a pair exactly at the minimum is allowed: for
    // minDistance 5, an offset of 3 and 4 gives 25 and is kept.
    const int64_t minimumSquared = int64_t(minDistance) * minDistance;
    for (size_t i = 0; i < n; ++i) {
        if ((i & 0xFF) == 0 && cancelled(progress))
            return kKXErrCancelled;
        const int64_t xi = int64_t(i % size_t(gw)), yi = int64_t(i / size_t(gw));
        for (size_t j = i + 1; j < n; ++j) {
            // One outer step can cover the whole grid, so cancelling is also checked within it,
            // every 4096 positions.
            if ((j & 0xFFF) == 0 && cancelled(progress))
                return kKXErrCancelled;
            const int64_t xj = int64_t(j % size_t(gw)), yj = int64_t(j / size_t(gw));
            if ((xj - xi) * (xj - xi) + (yj - yi) * (yj - yi) < minimumSquared)
                continue;
            // The sum serves both ends, so it may stop early only once it can improve neither; the
            // larger of the two bests is that limit.
            const uint32_t bound = std::max(best[i], best[j]);
            const uint32_t d = KXStructureShiftPatchSAD<P>(source, int(xi), int(yi), int(xj), int(yj), bound);
            // This sum may be partial and must not be stored as a best.
            if (d > bound)
                continue;
            if (d < best[i] || (d == best[i] && (nnf[i] < 0 || int32_t(j) < nnf[i]))) {
                best[i] = d;
                nnf[i] = int32_t(j);
            }
            if (d < best[j] || (d == best[j] && (nnf[j] < 0 || int32_t(i) < nnf[j]))) {
                best[j] = d;
                nnf[j] = int32_t(i);
            }
        }
    }
    return kKXNoError;
}

/// Writes every row of the field image: zeros, then the offset of each matched grid position.
int KXStructureShiftWriteNNFImage(const KXImageCreateParams& imageParams, const KXStructureShiftNNFGrid& grid,
                                  const std::vector<int32_t>& nnf, __KXProgress* progress, __KXImage* nnfImage)
{
    KXImageAccess access(nnfImage);
    const int w = imageParams.bounds.width;
    for (int r = 0; r < imageParams.bounds.height; ++r) {
        if (r % 256 == 0 && cancelled(progress))
            return kKXErrCancelled;
        uint16_t* row = access.WriteRow<uint16_t>(imageParams.bounds.y + r, imageParams.bounds.x, w);
        if (!row)
            return KX_LOGGED(kKXErrGeneric);
        // The whole row is cleared, so pixels outside the grid and positions without a match both
        // read as 0, 0.
        std::fill(row, row + 2 * w, uint16_t(0));
        const int gy = r - grid.startY;
        // An empty field still goes through each row, so the image comes out fully zeroed rather
        // than keeping earlier content.
        if (gy < 0 || gy >= grid.gridHeight || nnf.empty())
            continue;
        for (int gx = 0; gx < grid.gridWidth; ++gx) {
            const int32_t m = nnf[size_t(gy) * size_t(grid.gridWidth) + size_t(gx)];
            if (m < 0)
                continue;
            const int sx = m % grid.gridWidth, sy = m / grid.gridWidth;
            uint16_t* pixel = row + 2 * (grid.startX + gx);
            // Grid and image offsets are equal because both positions are counted from the same
            // start. A match 5 columns to the left is stored as 32763, and a position matched to
            // itself as 32768, 32768.
            pixel[0] = uint16_t(sx - gx + 32768);
            pixel[1] = uint16_t(sy - gy + 32768);
        }
    }
    return kKXNoError;
}

/// Checks every argument but the patch size, and takes the source image's creation parameters.
int KXStructureShiftValidateNNFImages(__KXImage* image, const _KXRect& rect, int minDistance, __KXImage* nnfImage,
                                      KXImageCreateParams& imageParams)
{
    KX_REQUIRE(image && nnfImage && minDistance >= 0 && rect.width >= 1 && rect.height >= 1, kKXErrBadParam);
    KX_TRY(KXImageGetCreateParams(image, &imageParams));
    KXImageCreateParams field;
    KX_TRY(KXImageGetCreateParams(nnfImage, &field));
    // Transparency doesn't count as a colour plane, so at least three others are needed for
    // `readBlock` to take as RGB.
    const _KXRect b = imageParams.bounds;
    KX_REQUIRE(b.width >= 1 && b.height >= 1 && imageParams.colorSpace == kKXColorSpaceTypeRGB
                   && imageParams.planes - imageParams.transparency >= 3,
               kKXErrBadParam);
    // The sums are formed in 64 bits, because a rectangle near the integer limits could wrap
    // around and appear to lie inside the image.
    KX_REQUIRE(rect.x >= b.x && rect.y >= b.y && int64_t(rect.x) + rect.width <= int64_t(b.x) + b.width
                   && int64_t(rect.y) + rect.height <= int64_t(b.y) + b.height,
               kKXErrBadParam);
    const int bytes = KXImageGetPlaneBytes(image);
    // These sizes select the uint8_t, uint16_t and float instances later on, so no other size may
    // get past this point.
    KX_REQUIRE(bytes == 1 || bytes == 2 || bytes == 4, kKXErrBadFormat);
    // The field must match the source's bounds pixel for pixel and hold two 16-bit planes, one for
    // each axis of the offset. The side limit keeps those offsets encodable.
    KX_REQUIRE(KXRectEqual(b, field.bounds) && field.depth == 16 && field.planes == 2 && field.transparency == 0
                   && KXImageGetPlaneBytes(nnfImage) == 2 && b.width <= kMaxSide && b.height <= kMaxSide,
               kKXErrBadParam);
    return kKXNoError;
}

/// One patch size and sample type: the grid, the source block, the search, and the field image.
template <int P, class Sample>
int KXStructureShiftBuildTypedNNF(__KXImage* image, const KXImageCreateParams& imageParams, const _KXRect& rect,
                                  int minDistance, bool bruteForce, __KXProgress* progress, __KXImage* nnfImage)
{
    KX_REQUIRE(imageParams.bounds.width >= P && imageParams.bounds.height >= P, kKXErrBadParam);
    const KXStructureShiftNNFGrid grid = KXStructureShiftComputeNNFGrid<P>(imageParams.bounds, rect);
    std::vector<int32_t> nnf;
    // The grid can be empty even in an image large enough, when the rectangle lies within the last
    // P - 1 columns or rows. The field is then written as zeros.
    if (grid.gridWidth >= 1 && grid.gridHeight >= 1) {
        KXStructureShiftNNFSource source;
        if (bruteForce) {
            KX_TRY(KXStructureShiftLoadNNFSourceRGB<Sample>(image, imageParams, grid, source));
            KX_TRY(KXStructureShiftSearchNNFBruteForce<P>(source, minDistance, progress, nnf));
        } else {
            KX_TRY(KXStructureShiftLoadNNFSource<Sample>(image, imageParams, grid, source));
            KX_TRY(KXStructureShiftComputeNNFWithKDTree<P>(source, minDistance, progress, nnf));
        }
    }
    // Writing starts after the search has succeeded, so a cancel or an error during the search
    // leaves the field image untouched. A cancel while writing leaves the rows done so far.
    KX_TRY(KXStructureShiftWriteNNFImage(imageParams, grid, nnf, progress, nnfImage));
    return kKXNoError;
}

/// The body that both entries share: the checks, the dispatch by patch size and sample type, and turning whatever
/// escapes a builder into a status.
int KXStructureShiftBuildNNFInternal(__KXImage* image, const _KXRect& rect, int patchSize, int minDistance,
                                     bool bruteForce, __KXProgress* progress, __KXImage* nnfImage)
{
    KXImageCreateParams imageParams;
    KX_TRY(KXStructureShiftValidateNNFImages(image, rect, minDistance, nnfImage, imageParams));
    if (patchSize != 4 && patchSize != 8 && patchSize != 16)
        return kKXErrBadParam;
    try {
        const int bytes = KXImageGetPlaneBytes(image);
        // Patch size and sample type are known only at run time but are template parameters below;
        // the constant passed in carries the size into the type, and the byte count picks the
        // sample.
        auto typed = [&]<int P>(std::integral_constant<int, P>) {
            if (bytes == 1)
                return KXStructureShiftBuildTypedNNF<P, uint8_t>(image, imageParams, rect, minDistance, bruteForce,
                                                                 progress, nnfImage);
            if (bytes == 2)
                return KXStructureShiftBuildTypedNNF<P, uint16_t>(image, imageParams, rect, minDistance, bruteForce,
                                                                  progress, nnfImage);
            return KXStructureShiftBuildTypedNNF<P, float>(image, imageParams, rect, minDistance, bruteForce, progress,
                                                           nnfImage);
        };
        if (patchSize == 4)
            return typed(std::integral_constant<int, 4> {});
        if (patchSize == 8)
            return typed(std::integral_constant<int, 8> {});
        return typed(std::integral_constant<int, 16> {});
    } catch (int code) {
        // A thrown int is taken to be a status code and is handed on unchanged.
        return code;
    } catch (...) {
        // Other exceptions, such as a failed allocation or the range errors thrown by the tree,
        // become a generic error and don't leave this function.
        return KX_LOGGED(kKXErrGeneric);
    }
}

} // namespace

int64_t KXStructureShiftDescriptorDistance(const KXStructureShiftPatchDescriptor& a,
                                           const KXStructureShiftPatchDescriptor& b)
{
    int64_t sum = 0;
    for (size_t i = 0; i < 24; ++i) {
        // Two components can differ by up to 65535, whose square is beyond 32 bits, so both the
        // square and the sum use 64 bits.
        const int64_t d = int64_t(a.components[i]) - b.components[i];
        sum += d * d;
    }
    return sum;
}

const KXStructureShiftPatchDescriptor& KXStructureShiftCandidateKDTree::descriptorAt(int candidate) const
{
    if (candidate < 0 || uint64_t(candidate) >= candidateCount)
        throw std::out_of_range("invalid candidate index");
    // Candidates are numbered by grid position, while the descriptors lie in leaf order, so the
    // lookup goes through candidatePosition.
    return descriptors[size_t(candidatePosition[size_t(candidate)])];
}

void KXStructureShiftCandidateKDTree::build(std::vector<KXStructureShiftPatchDescriptor>&& input)
{
    // Candidates, nodes and leaves are numbered in 32 bits, with the negative half used for
    // leaves.
    if (input.size() > size_t(std::numeric_limits<int32_t>::max()))
        throw std::length_error("too many candidates for a KD-tree");
    splitDimension.clear();
    splitValue.clear();
    lowerChild.clear();
    upperChild.clear();
    leafItems.clear();
    leafStart.clear();
    descriptors.clear();
    const int n = int(input.size());
    candidateCount = uint64_t(n);
    candidateLeaf.assign(size_t(n), 0);
    candidatePosition.assign(size_t(n), 0);
    root = 0;
    // An empty tree has no node behind root = 0 and no leaf entries; `searchNearest` refuses it
    // through candidateCount.
    if (n == 0) {
        std::vector<KXStructureShiftPatchDescriptor>().swap(input);
        return;
    }
    struct Item {
        int32_t candidate;
        // A copy of the component being split on, so that the partition compares items without
        // going back to the descriptors.
        int16_t key;
    };
    std::vector<Item> items(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c)
        items[size_t(c)] = {c, 0};
    enum class Slot { Root, Lower, Upper };
    struct Range {
        int begin, end;
        Slot slot;
        int parent;
    };
    // An explicit stack takes the place of recursion. Each range remembers its parent and side, so
    // that its reference can be filled in once it is known.
    std::vector<Range> stack = {{0, n, Slot::Root, -1}};
    splitDimension.reserve(size_t(n) / 4);
    while (!stack.empty()) {
        const Range range = stack.back();
        stack.pop_back();
        int32_t reference;
        if (range.end - range.begin <= kLeafSize) {
            const int leaf = int(leafStart.size());
            leafStart.push_back(int32_t(leafItems.size()));
            for (int i = range.begin; i < range.end; ++i) {
                const int c = items[size_t(i)].candidate;
                // Both tables are filled as the leaf is laid out: one gives the leaf of a
                // candidate, for the propagated seeds, the other its place in leaf order.
                candidateLeaf[size_t(c)] = leaf;
                candidatePosition[size_t(c)] = int32_t(leafItems.size());
                leafItems.push_back(c);
            }
            // The complement tells leaves from nodes without a flag: leaf 0 is -1 and leaf 3 is
            // -4, while nodes are 0 or more.
            reference = ~leaf;
        } else {
            int16_t lo[24], hi[24];
            std::fill(lo, lo + 24, int16_t(32767));
            std::fill(hi, hi + 24, int16_t(-32768));
            for (int i = range.begin; i < range.end; ++i) {
                const auto& d = input[size_t(items[size_t(i)].candidate)].components;
                for (int k = 0; k < 24; ++k) {
                    lo[k] = std::min(lo[k], d[size_t(k)]);
                    hi[k] = std::max(hi[k], d[size_t(k)]);
                }
            }
            int dimension = 0;
            int64_t spread = int64_t(hi[0]) - lo[0];
            // Splitting the dimension of widest spread separates the candidates best. The strict
            // comparison keeps the lowest dimension on a tie, which makes the tree reproducible.
            for (int k = 1; k < 24; ++k)
                if (int64_t(hi[k]) - lo[k] > spread) {
                    spread = int64_t(hi[k]) - lo[k];
                    dimension = k;
                }
            for (int i = range.begin; i < range.end; ++i)
                items[size_t(i)].key = input[size_t(items[size_t(i)].candidate)].components[size_t(dimension)];
            // Halving by count keeps the tree balanced even when many keys are equal. Nine items
            // split into 4 and 5, so neither side can be empty.
            const int middle = range.begin + (range.end - range.begin) / 2;
            // Afterwards the lower half has keys up to the split value and the upper half keys
            // from it upwards. Equal keys can be on both sides, which the search has to allow for.
            std::nth_element(items.begin() + range.begin, items.begin() + middle, items.begin() + range.end,
                             [](const Item& a, const Item& b) {
                                 return a.key != b.key ? a.key < b.key : a.candidate < b.candidate;
                             });
            reference = int32_t(splitDimension.size());
            splitDimension.push_back(dimension);
            splitValue.push_back(items[size_t(middle)].key);
            // The zeros hold the place until the child ranges are taken from the stack and write
            // their references at the end of the loop.
            lowerChild.push_back(0);
            upperChild.push_back(0);
            stack.push_back({middle, range.end, Slot::Upper, reference});
            // The lower half is pushed last and so handled first, which numbers the leaves from
            // the low side to the high side.
            stack.push_back({range.begin, middle, Slot::Lower, reference});
        }
        if (range.slot == Slot::Root)
            root = reference;
        else if (range.slot == Slot::Lower)
            lowerChild[size_t(range.parent)] = reference;
        else
            upperChild[size_t(range.parent)] = reference;
    }
    // The closing entry lets the last leaf find its end at leafStart[leaf + 1] like the others.
    leafStart.push_back(n);
    // Position p takes the descriptor of candidate leafItems[p], following the permutation's cycles.
    std::vector<bool> visited(size_t(n), false);
    // Reordering in place needs a single spare descriptor instead of a second array. It must wait
    // until the splits are done, because they read `input` by candidate. With leafItems {2, 0, 1},
    // position 0 takes 2, position 2 takes 1, and position 1 takes the saved 0.
    for (int start = 0; start < n; ++start) {
        if (visited[size_t(start)])
            continue;
        const KXStructureShiftPatchDescriptor first = input[size_t(start)];
        int p = start;
        for (;;) {
            visited[size_t(p)] = true;
            const int from = leafItems[size_t(p)];
            if (from == start) {
                input[size_t(p)] = first;
                break;
            }
            input[size_t(p)] = input[size_t(from)];
            p = from;
        }
    }
    descriptors = std::move(input);
    input.clear();
}

int KXStructureShiftCandidateKDTree::searchNearest(const KXStructureShiftPatchDescriptor& query, Result* results,
                                                   int capacity, std::vector<Branch>& stack,
                                                   const SpatialFilter& filter) const
{
    // The results form a heap with the worst match at results[0], and equal distances rank by
    // index. They come back in heap order, not sorted, and `capacity` must be at least 1.
    int size = 0;
    auto less = [](const Result& a, const Result& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.candidate < b.candidate;
    };
    // The caller's stack is reused between queries to save allocations; what it held before is
    // discarded.
    stack.clear();
    if (candidateCount == 0)
        throw std::logic_error("cannot search an empty KD-tree");
    int node = root;
    for (;;) {
        while (node >= 0) {
            const int64_t diff
                = int64_t(query.components[size_t(splitDimension[size_t(node)])]) - splitValue[size_t(node)];
            const int nearChild = diff <= 0 ? lowerChild[size_t(node)] : upperChild[size_t(node)];
            const int farChild = diff <= 0 ? upperChild[size_t(node)] : lowerChild[size_t(node)];
            // The squared gap to the split is the least distance that anything on the far side can
            // have, as this one component already adds that much. A query at 100 with a split at
            // 70 gives 900. At a gap of 0 the far side can't be ruled out.
            stack.push_back({farChild, diff * diff});
            node = nearChild;
        }
        const int leaf = ~node;
        for (int p = leafStart[size_t(leaf)]; p < leafStart[size_t(leaf) + 1]; ++p) {
            const int c = leafItems[size_t(p)];
            if (!filter.passes(c))
                continue;
            const Result r {KXStructureShiftDescriptorDistance(query, descriptors[size_t(p)]), c};
            if (size < capacity) {
                results[size++] = r;
                // The heap keeps the worst match in front, which serves as the limit for new
                // candidates and for skipping branches.
                std::push_heap(results, results + size, less);
            } else if (less(r, results[0])) {
                std::pop_heap(results, results + size, less);
                results[size - 1] = r;
                std::push_heap(results, results + size, less);
            }
        }
        bool resumed = false;
        while (!stack.empty()) {
            const Branch branch = stack.back();
            stack.pop_back();
            // Branches are skipped only when the heap is full and they are strictly farther, since
            // an equal distance with a lower index would still replace the worst match. Taking the
            // latest branch first visits the closest parts of the tree early and tightens the
            // limit.
            if (size == capacity && branch.planeDistance > results[0].distance)
                continue;
            node = branch.node;
            resumed = true;
            break;
        }
        // Nothing is left to visit, so the result is exact; it holds fewer than `capacity` entries
        // when the filter let fewer through.
        if (!resumed)
            return size;
    }
}

int KXStructureShiftBuildNNF(__KXImage* image, _KXRect rect, int patchSize, int minDistance, __KXProgress* progress,
                             __KXImage* nnfImage)
{
    // The approximate search: a match comes from a few leaves or from the 16 nearest descriptors,
    // so a better patch may go unseen.
    return KXStructureShiftBuildNNFInternal(image, rect, patchSize, minDistance, false, progress, nnfImage);
}

int KXStructureShiftBuildNNFBruteForce(__KXImage* image, _KXRect rect, int patchSize, int minDistance,
                                       __KXProgress* progress, __KXImage* nnfImage)
{
    // The exact search takes time that grows with the square of the number of positions, and
    // writes its field in the same format.
    return KXStructureShiftBuildNNFInternal(image, rect, patchSize, minDistance, true, progress, nnfImage);
}
