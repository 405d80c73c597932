#pragma once

#include "Common/StructureShift/KXStructureShiftLabel.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// The label problems of structure shift. Every pixel of the problem's image is a node, n = y * width + x, and gets one
// label of a shift list; the solvers minimise the sum of per-node data costs and per-pair smoothness costs over the
// 4-neighbourhood. The dense problem, at working resolution, allows every label at every hole node; the candidate
// problem, at full resolution, allows a node only the default label and the five candidates of its coarse region.
//
// Both problems are templates over the sample types of the images they read. They are built on one thread, read by
// one solver, and hold their images locked for their lifetime. Costs are floats, +infinity forbids a label, and
// 65535 is the price of leaving a hole pixel as it is.

inline constexpr float kKXStructureShiftInfiniteCost = std::numeric_limits<float>::infinity();
/// What the default label costs on a hole node: far more than any colour difference, so any usable shift wins.
inline constexpr float kKXStructureShiftKeepHoleCost = 65535.0f;

/// Where a label's source lies inside the image: the nodes (x, y) with xMin <= x < xMax and yMin <= y < yMax, whose
/// source is node n + offset.
struct KXStructureShiftLabelRect {
    int32_t offset = 0;
    int32_t xMin = 0;
    int32_t xMax = 0;
    int32_t yMin = 0;
    int32_t yMax = 0;
};
using KXStructureShiftLabelRecord = KXStructureShiftLabelRect;
static_assert(sizeof(KXStructureShiftLabelRect) == 20);

/// The five candidate labels of a coarse region, in the order base, left, right, up, down; -1 is none.
struct KXStructureShiftCandidates {
    int32_t labels[5] = {-1, -1, -1, -1, -1};
};
static_assert(sizeof(KXStructureShiftCandidates) == 20);

/// A label image as the solvers see it: locked samples, their row bytes and the width of the node grid.
struct KXStructureShiftLabelMapView {
    uint8_t* pixels = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;

    template <class LabelSample>
    LabelSample& at(int node) const
    {
        return reinterpret_cast<LabelSample*>(pixels + ptrdiff_t(node / width) * rowBytes)[node % width];
    }
};

/// The largest side of a problem: node coordinates are kept as 16-bit values.
inline constexpr int kKXStructureShiftMaxProblemSide = 65535;

namespace KXStructureShiftDetail {

template <class Sample>
inline constexpr float kColorScale = sizeof(Sample) == 1 ? 1.0f / 65025.0f : float(1.0 / (65535.0 * 65535.0));

/// One locked image of a problem.
struct LockedImage {
    std::unique_ptr<KXImageAccess> access;
    const uint8_t* base = nullptr;
    int32_t rowBytes = 0;
    int planes = 0;

    /// Makes the image's reader and takes its planes.
    void open(__KXImage* image);
    /// Reads the pixels of a rectangle; base stays null when they can't be read.
    void read(const _KXRect& rect);
};

/// A value that an int32 can't hold, as the nearest that it can. Only the records of shifts that reach past the whole
/// grid need it, and on those it keeps every node's source outside.
inline int32_t saturated(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

inline void appendLabelRects(const KXStructureShiftLabelList& labels, int width, int height,
                             std::vector<KXStructureShiftLabelRect>& rects)
{
    rects.clear();
    rects.reserve(labels.size());
    const int64_t w = width, h = height;
    for (const KXStructureShiftLabel& label : labels) {
        const int64_t dx = label.dx, dy = label.dy;
        rects.push_back({saturated(dy * w + dx), saturated(std::max<int64_t>(0, -dx)), saturated(std::min(w - dx, w)),
                         saturated(std::max<int64_t>(0, -dy)), saturated(std::min(h - dy, h))});
    }
}

} // namespace KXStructureShiftDetail

/// The problem at working resolution: every label is a choice for every hole node. Its nodes are the active ones, the
/// hole and the ring of known pixels around it, which can only keep the default label.
template <class ImageSample, class MaskSample>
struct KXStructureShiftDenseLabelProblem {
    using Image = ImageSample;

    KXStructureShiftDenseLabelProblem(__KXImage* image, __KXImage* mask, const KXStructureShiftLabelList* labels);

    void build(__KXImage* image, __KXImage* mask);
    void prepare();

    KXStructureShiftDetail::LockedImage image, mask;
    const KXStructureShiftLabelList* labels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t nodeCount = 0;
    bool ok = false;
    int32_t defaultLabel = -1;
    std::vector<uint8_t> hole;
    std::vector<uint8_t> active;
    std::vector<uint16_t> nodeX, nodeY;
    std::vector<int32_t> activeNodes;
    std::vector<int32_t> holeNodes;
    std::vector<KXStructureShiftLabelRect> rects;
};

/// The refinement at full resolution: a node of the band may take the five candidates of the coarse region it lies
/// in (read from the initial label map) or the default label. Known pixels enter through the data cost.
template <class ImageSample, class MaskSample, class RegionSample>
struct KXStructureShiftCandidateLabelProblem {
    using Image = ImageSample;
    using Region = RegionSample;

    KXStructureShiftCandidateLabelProblem(__KXImage* image, __KXImage* mask, __KXImage* regionMap,
                                          const KXStructureShiftLabelList* labels,
                                          const std::vector<KXStructureShiftCandidates>* candidates,
                                          const std::vector<uint8_t>& band);

    void build(__KXImage* image, const std::vector<uint8_t>& band);
    void prepare(const std::vector<uint8_t>& band);
    /// The initial map's value at a node: 0 is no region, r is region r - 1.
    int region(int node) const
    {
        return reinterpret_cast<const RegionSample*>(
            regionMap.base + ptrdiff_t(nodeY[size_t(node)]) * regionMap.rowBytes)[nodeX[size_t(node)]];
    }

    KXStructureShiftDetail::LockedImage image, mask, regionMap;
    const KXStructureShiftLabelList* labels = nullptr;
    const std::vector<KXStructureShiftCandidates>* candidates = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t nodeCount = 0;
    bool ok = false;
    int32_t defaultLabel = -1;
    std::vector<uint8_t> hole;
    std::vector<uint8_t> queued; ///< The selected nodes; the initial labelling may add to them.
    std::vector<uint16_t> nodeX, nodeY;
    std::vector<int32_t> workList;
    std::vector<KXStructureShiftLabelRect> rects;
};

/// The colour difference of two nodes: the sum of squared differences of the first three samples, scaled so that
/// black against white is 3.
template <class Problem>
float KXStructureShiftColorDistance(const Problem& problem, int a, int b)
{
    using Sample = typename Problem::Image;
    const int planes = problem.image.planes;
    const auto* pa = reinterpret_cast<const Sample*>(problem.image.base
                                                     + ptrdiff_t(problem.nodeY[size_t(a)]) * problem.image.rowBytes)
                   + ptrdiff_t(problem.nodeX[size_t(a)]) * planes;
    const auto* pb = reinterpret_cast<const Sample*>(problem.image.base
                                                     + ptrdiff_t(problem.nodeY[size_t(b)]) * problem.image.rowBytes)
                   + ptrdiff_t(problem.nodeX[size_t(b)]) * planes;
    float sum = 0;
    for (int c = 0; c < 3; ++c) {
        const float d = float(int(pa[c]) - int(pb[c]));
        sum += d * d;
    }
    return sum * KXStructureShiftDetail::kColorScale<Sample>;
}

// Dense problem costs.

template <class I, class M>
int KXStructureShiftDenseSourceNode(const KXStructureShiftDenseLabelProblem<I, M>& problem, int node, int label)
{
    const KXStructureShiftLabelRect& r = problem.rects[size_t(label)];
    const int x = problem.nodeX[size_t(node)], y = problem.nodeY[size_t(node)];
    return x >= r.xMin && x < r.xMax && y >= r.yMin && y < r.yMax ? node + r.offset : -1;
}

template <class I, class M>
float KXStructureShiftDenseLabelDataCost(const KXStructureShiftDenseLabelProblem<I, M>& problem, int node, int label)
{
    if (node < 0 || node >= problem.nodeCount || label < 0 || size_t(label) >= problem.labels->size()
        || !problem.active[size_t(node)])
        return kKXStructureShiftInfiniteCost;
    const bool inHole = problem.hole[size_t(node)];
    if (label == problem.defaultLabel)
        return inHole ? kKXStructureShiftKeepHoleCost : 0.0f;
    if (!inHole)
        return kKXStructureShiftInfiniteCost;
    const int source = KXStructureShiftDenseSourceNode(problem, node, label);
    return source >= 0 && !problem.hole[size_t(source)] ? 0.0f : kKXStructureShiftInfiniteCost;
}

/// A source in the hole is the pixel that is to be replaced, not a colour that the fill could show: a hole pixel kept
/// as it is has its own, and its colour takes no part in a seam, so that what the hole holds never draws the shifts
/// toward its colours. Counted, the object being removed pulls the fill to itself: a twin of it elsewhere in the
/// picture joins the hole's own colours at no cost at every seam, and the object is copied back into the hole
/// (StructureShiftInpaint.ARemovedObjectIsNotCopiedBackFromItsTwin: counted, 408 of its 480 filled pixels come out
/// the magenta of the removed block).
template <class I, class M>
float KXStructureShiftDenseSeamCost(const KXStructureShiftDenseLabelProblem<I, M>& problem, int node, int a, int b)
{
    const int sa = KXStructureShiftDenseSourceNode(problem, node, a);
    const int sb = KXStructureShiftDenseSourceNode(problem, node, b);
    if (sa < 0 || sb < 0 || problem.hole[size_t(sa)] || problem.hole[size_t(sb)])
        return 0.0f;
    return KXStructureShiftColorDistance(problem, sa, sb);
}

template <class I, class M>
float KXStructureShiftDenseSmoothnessCost(const KXStructureShiftDenseLabelProblem<I, M>& problem, int p, int lp, int q,
                                          int lq)
{
    if (lp == lq)
        return 0.0f;
    return KXStructureShiftDenseSeamCost(problem, p, lp, lq) + KXStructureShiftDenseSeamCost(problem, q, lp, lq);
}

// Candidate problem costs.

template <class I, class M, class R>
int KXStructureShiftCandidateSourceNode(const KXStructureShiftCandidateLabelProblem<I, M, R>& problem, int node,
                                        int label)
{
    if (label < 0 || size_t(label) >= problem.rects.size())
        return -1;
    const KXStructureShiftLabelRect& r = problem.rects[size_t(label)];
    const int x = problem.nodeX[size_t(node)], y = problem.nodeY[size_t(node)];
    if (x < r.xMin || x >= r.xMax || y < r.yMin || y >= r.yMax)
        return -1;
    const int source = node + r.offset;
    if (label != problem.defaultLabel && problem.hole[size_t(source)])
        return -1;
    return source;
}

template <class I, class M, class R>
int KXStructureShiftCandidateLabelCount(const KXStructureShiftCandidateLabelProblem<I, M, R>& problem, int node)
{
    const int v = problem.region(node);
    return v >= 1 && size_t(v - 1) < problem.candidates->size() ? 6 : 1;
}

template <class I, class M, class R>
int KXStructureShiftCandidateLabelAt(const KXStructureShiftCandidateLabelProblem<I, M, R>& problem, int node,
                                     int choice)
{
    const int v = problem.region(node);
    const bool hasRegion = v >= 1 && size_t(v - 1) < problem.candidates->size();
    if (choice == (hasRegion ? 5 : 0))
        return problem.defaultLabel;
    if (!hasRegion || choice < 0 || choice > 4)
        return -1;
    return (*problem.candidates)[size_t(v - 1)].labels[choice];
}

template <class I, class M, class R>
float KXStructureShiftCandidateLabelDataCost(const KXStructureShiftCandidateLabelProblem<I, M, R>& problem, int node,
                                             int label)
{
    const int source = KXStructureShiftCandidateSourceNode(problem, node, label);
    if (label != problem.defaultLabel) {
        const int v = problem.region(node);
        if (v < 1 || size_t(v - 1) >= problem.candidates->size())
            return kKXStructureShiftInfiniteCost;
        const int32_t* five = (*problem.candidates)[size_t(v - 1)].labels;
        if (std::find(five, five + 5, label) == five + 5)
            return kKXStructureShiftInfiniteCost;
    }
    if (source < 0)
        return kKXStructureShiftInfiniteCost;
    float cost = label == problem.defaultLabel ? kKXStructureShiftKeepHoleCost : 0.0f;
    const int x = problem.nodeX[size_t(node)], w = problem.width;
    const int neighbours[4] = {x > 0 ? node - 1 : -1, x + 1 < w ? node + 1 : -1, node >= w ? node - w : -1,
                               node + w < problem.nodeCount ? node + w : -1};
    for (const int m : neighbours) {
        if (m < 0 || problem.hole[size_t(m)])
            continue;
        const int s = KXStructureShiftCandidateSourceNode(problem, m, label);
        if (s >= 0)
            cost += KXStructureShiftColorDistance(problem, s, m);
    }
    return cost;
}

template <class I, class M, class R>
float KXStructureShiftCandidateSmoothnessCost(const KXStructureShiftCandidateLabelProblem<I, M, R>& problem, int p,
                                              int lp, int q, int lq)
{
    if (lp == lq)
        return 0.0f;
    float cost = 0;
    for (const int n : {p, q}) {
        const int a = KXStructureShiftCandidateSourceNode(problem, n, lp);
        const int b = KXStructureShiftCandidateSourceNode(problem, n, lq);
        if (a >= 0 && b >= 0)
            cost += KXStructureShiftColorDistance(problem, a, b);
    }
    return cost;
}

// One name for each cost across the two problems, for the solvers.

template <class I, class M>
float KXStructureShiftDataCost(const KXStructureShiftDenseLabelProblem<I, M>& problem, int node, int label)
{
    return KXStructureShiftDenseLabelDataCost(problem, node, label);
}
template <class I, class M, class R>
float KXStructureShiftDataCost(const KXStructureShiftCandidateLabelProblem<I, M, R>& problem, int node, int label)
{
    return KXStructureShiftCandidateLabelDataCost(problem, node, label);
}
template <class I, class M>
float KXStructureShiftPairCost(const KXStructureShiftDenseLabelProblem<I, M>& problem, int p, int lp, int q, int lq)
{
    return KXStructureShiftDenseSmoothnessCost(problem, p, lp, q, lq);
}
template <class I, class M, class R>
float KXStructureShiftPairCost(const KXStructureShiftCandidateLabelProblem<I, M, R>& problem, int p, int lp, int q,
                               int lq)
{
    return KXStructureShiftCandidateSmoothnessCost(problem, p, lp, q, lq);
}
