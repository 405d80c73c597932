#pragma once

#include "Platform/Core/KXGeometry.h"

#include <array>
#include <cstdint>
#include <vector>

struct __KXImage;
struct __KXProgress;
struct KXImageCreateParams;

// The nearest-neighbour field of patches of an RGB image: every patch position of a rectangle gets the offset to the
// most similar patch of the same rectangle at least a minimum distance away. The field is an image of the source's
// bounds with two 16-bit planes, dx + 32768 and dy + 32768; 0, 0 is no match. No mask takes part.

/// By an approximate search: a KD-tree of Walsh-Hadamard patch descriptors, with the final choice by RGB SAD.
int KXStructureShiftBuildNNF(__KXImage* image, _KXRect rect, int patchSize, int minDistance, __KXProgress* progress,
                             __KXImage* nnfImage);
/// By the exact search: every pair of positions compared by RGB SAD, ties to the lower index. Its time grows with the
/// square of the number of positions; the cancel flag is polled every 256 positions and every 4,096 candidates.
int KXStructureShiftBuildNNFBruteForce(__KXImage* image, _KXRect rect, int patchSize, int minDistance,
                                       __KXProgress* progress, __KXImage* nnfImage);

/// Where the patch positions of a rectangle lie: position (0, 0) at (startX, startY) from the bounds' corner, and the
/// block of pixels that the patches cover.
struct KXStructureShiftNNFGrid {
    int32_t startX = 0;
    int32_t startY = 0;
    int32_t gridWidth = 0;
    int32_t gridHeight = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
};

/// The pixels that a search compares: 8-bit RGB, and 12-bit luma and chroma for the descriptors.
struct KXStructureShiftNNFSource {
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t gridWidth = 0;
    int32_t gridHeight = 0;
    std::vector<uint8_t> rgb;
    std::vector<std::array<int16_t, 3>> lumaChroma;
};

/// 16 luma and 4 + 4 chroma Walsh-Hadamard coefficients of one patch.
struct KXStructureShiftPatchDescriptor {
    std::array<int16_t, 24> components {};
};

int64_t KXStructureShiftDescriptorDistance(const KXStructureShiftPatchDescriptor& a,
                                           const KXStructureShiftPatchDescriptor& b);

/// 0 for NaN or infinity, else the sample clamped to [0, 1] and scaled to 0..4095, rounded half away from zero.
int32_t KXStructureShiftFloatToSample12(float sample);

/// The grid of positions of patches of P pixels whose top-left pixel lies in `rect` and whose patch fits in `bounds`.
template <int P>
KXStructureShiftNNFGrid KXStructureShiftComputeNNFGrid(_KXRect bounds, const _KXRect& rect);

/// Reads the grid's block of the image (uint8_t, uint16_t or float samples, at least three channels of which the first
/// three are R, G, B) into `rgb` and `lumaChroma`; `imageParams` are the image's own. 0, or a failed row read.
template <class Sample>
int KXStructureShiftLoadNNFSource(__KXImage* image, const KXImageCreateParams& imageParams,
                                  const KXStructureShiftNNFGrid& grid, KXStructureShiftNNFSource& source);
/// The same, but fills `rgb` only: all that the exhaustive search reads.
template <class Sample>
int KXStructureShiftLoadNNFSourceRGB(__KXImage* image, const KXImageCreateParams& imageParams,
                                     const KXStructureShiftNNFGrid& grid, KXStructureShiftNNFSource& source);

/// The descriptors of every grid position, at gy * gridWidth + gx, from the interleaved 12-bit Y, Cb, Cr of a block of
/// imageWidth x imageHeight pixels: for the patch of P pixels at that position, the Walsh-Hadamard coefficients of
/// sequencies 0 to 3 (luma) and 0 to 1 (chroma), divided by 2P and rounded half away from zero. Luma index 4 v + u,
/// Cb 16 + 2 v + u, Cr 20 + 2 v + u. A block too small for the grid, or no block, leaves `descriptors` empty.
template <int P>
void KXStructureShiftComputePatchDescriptors(const int16_t* lumaChroma, int32_t imageWidth, int32_t imageHeight,
                                             int32_t gridWidth, int32_t gridHeight,
                                             std::vector<KXStructureShiftPatchDescriptor>& descriptors);

/// The sum of absolute differences of the RGB patches of positions (ax, ay) and (bx, by), row by row; once the running
/// sum passes `bound` it is returned at once, as a value that only says "worse than the bound".
template <int P>
uint32_t KXStructureShiftPatchSAD(const KXStructureShiftNNFSource& source, int32_t ax, int32_t ay, int32_t bx,
                                  int32_t by, uint32_t bound);

/// A KD-tree over the descriptors of the candidate patches, with leaves of at most eight.
struct KXStructureShiftCandidateKDTree {
    std::vector<int32_t> splitDimension;
    std::vector<int16_t> splitValue;
    std::vector<int32_t> lowerChild;
    std::vector<int32_t> upperChild;
    std::vector<int32_t> leafItems;
    std::vector<int32_t> leafStart;
    std::vector<KXStructureShiftPatchDescriptor> descriptors; ///< In leafItems order.
    std::vector<int32_t> candidateLeaf;
    std::vector<int32_t> candidatePosition;
    uint64_t candidateCount = 0;
    int32_t root = 0; ///< r >= 0 is internal node r, r < 0 is leaf ~r.

    struct Result {
        int64_t distance = 0;
        int32_t candidate = -1;
    };
    struct Branch {
        int32_t node = 0;
        int64_t planeDistance = 0;
    };
    /// Leaves out the candidates closer to the query position than the minimum distance.
    struct SpatialFilter {
        int32_t gridWidth = 0;
        int32_t gx = 0;
        int32_t gy = 0;
        int64_t minimumSquaredDistance = 0;

        bool passes(int candidate) const
        {
            const int64_t cx = candidate % gridWidth, cy = candidate / gridWidth;
            return (cy - gy) * (cy - gy) + (cx - gx) * (cx - gx) >= minimumSquaredDistance;
        }
    };

    /// Builds the tree, taking the descriptors over; `input` is left empty.
    void build(std::vector<KXStructureShiftPatchDescriptor>&& input);
    /// The k nearest candidates that pass the filter, in max-heap order in `results`.
    int searchNearest(const KXStructureShiftPatchDescriptor& query, Result* results, int capacity,
                      std::vector<Branch>& stack, const SpatialFilter& filter) const;
    const KXStructureShiftPatchDescriptor& descriptorAt(int candidate) const;
};
