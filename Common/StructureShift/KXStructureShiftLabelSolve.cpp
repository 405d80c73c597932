/*
 * Gives each node of a label problem a starting label and then lowers the total cost, by local
 * passes or by alpha expansion. The two public solvers pick the template instance from the sample
 * widths, build the problem, write the starting labels into the label image and pass it to
 * solveWithMode, which locks it again and runs the chosen method on a view of its pixels. The
 * label image is the state shared by these steps, and it stores label k as k + 1, with 0 for none.
 * The start must be written before the solve, because both the dense labels and the candidate work
 * list depend on it.
 */
#include "Common/StructureShift/KXStructureShiftLabelSolve.h"

#include "Common/StructureShift/KXStructureShiftAlphaExpansion.h"

#include "Common/StructureShift/KXStructureShiftSamples.h"
#include "Platform/Core/KXProgress.h"

#include <cstring>

namespace {

// Without a progress object the work can't be cancelled.
bool cancelled(__KXProgress* progress)
{
    return progress && KXProgressGetCancel(progress);
}

/// The 4-neighbours of a node in slot order left, right, up, down; -1 where there is none.
template <class Problem>
std::array<int, 4> neighboursOf(const Problem& problem, int n)
{
    const int x = problem.nodeX[size_t(n)], w = problem.width;
    // In a grid 5 wide with more rows below, node 7 has the neighbours 6, 8, 2 and 12. Node 5
    // starts a row, so its left slot is -1 and not node 4, the end of the row above.
    return {x > 0 ? n - 1 : -1, x + 1 < w ? n + 1 : -1, n >= w ? n - w : -1, n + w < problem.nodeCount ? n + w : -1};
}

// The overload is chosen by the type of the problem alone; the object itself isn't looked at.
template <class I, class M>
bool isCandidate(const KXStructureShiftDenseLabelProblem<I, M>&)
{
    return false;
}
template <class I, class M, class R>
bool isCandidate(const KXStructureShiftCandidateLabelProblem<I, M, R>&)
{
    return true;
}

} // namespace

template <class LabelSample, class Problem>
int KXStructureShiftInitDenseLabels(const Problem& problem, __KXImage* labelImage)
{
    // The labels are indexed by node: a label image of fewer pixels than the problem has nodes would be written past
    // its last row. It is refused before anything is written.
    const _KXRect bounds = KXImageGetBounds(labelImage);
    if (int64_t(bounds.width) * bounds.height < problem.nodeCount)
        return kKXErrBadParam;
    KXImageAccess access(labelImage);
    int32_t rowBytes = 0;
    uint8_t* pixels = access.ReadWriteRect<uint8_t>(bounds, rowBytes);
    if (!pixels)
        return kKXErrGeneric;
    // Nodes that aren't active are not visited below, so they keep this 0, which the solvers read
    // as no label.
    for (int y = 0; y < bounds.height; ++y)
        std::memset(pixels + ptrdiff_t(y) * rowBytes, 0, size_t(bounds.width) * sizeof(LabelSample));
    const KXStructureShiftLabelMapView view {pixels, rowBytes, bounds.width};
    const int labelCount = int(problem.labels->size());
    for (const int n : problem.activeNodes) {
        int best = -1;
        float bestCost = kKXStructureShiftInfiniteCost;
        for (int l = 0; l < labelCount; ++l) {
            const float cost = KXStructureShiftDenseLabelDataCost(problem, n, l);
            // The strict comparison gives equal costs to the lowest label. If label 0 has its
            // source outside (infinity), label 1 is the default (65535) and label 2 has a known
            // source (0), a hole node takes label 2 and stores 3. A ring node can only take the
            // default, at cost 0.
            if (cost < bestCost) {
                bestCost = cost;
                best = l;
            }
        }
        view.at<LabelSample>(n) = LabelSample(best + 1);
    }
    return kKXNoError;
}

// Repairs the labelling that the label image already holds, so its contents are input here, unlike
// in the dense start. Hole pixels with a usable shift keep it; the others get the cheapest choice
// of their region and join the work list, even outside the band. That is why the problem isn't
// const.
template <class LabelSample, class Problem>
int KXStructureShiftSeedCandidateLabels(Problem& problem, __KXImage* labelImage)
{
    // The default label is the choice that can't fail: its source is the node itself, so its cost
    // is 65535 and finite. With it the search below finds a label for every hole pixel.
    if (problem.defaultLabel < 0)
        return kKXErrBadParam;
    KXImageAccess access(labelImage);
    const _KXRect bounds = KXImageGetBounds(labelImage);
    for (int y = 0; y < bounds.height; ++y) {
        LabelSample* row = access.ReadWriteRow<LabelSample>(bounds.y + y, bounds.x, bounds.width);
        if (!row)
            return kKXErrGeneric;
        for (int x = 0; x < bounds.width; ++x) {
            const int64_t node = int64_t(y) * bounds.width + x;
            if (node >= problem.nodeCount || !problem.hole[size_t(node)])
                continue;
            const int n = int(node);
            const int current = int(row[x]) - 1;
            // A pixel of 0 gives current = -1, whose cost is infinite, so it is chosen anew. So is
            // one that holds the default label, since a candidate may be usable there.
            if (current != problem.defaultLabel
                && std::isfinite(KXStructureShiftCandidateLabelDataCost(problem, n, current)))
                continue;
            int best = current;
            float bestCost = kKXStructureShiftInfiniteCost;
            const int count = KXStructureShiftCandidateLabelCount(problem, n);
            for (int k = 0; k < count; ++k) {
                const int label = KXStructureShiftCandidateLabelAt(problem, n, k);
                const float cost = KXStructureShiftCandidateLabelDataCost(problem, n, label);
                // Each known neighbour adds at most 3 to a candidate's cost, so a usable candidate
                // costs 12 at most and beats the default's 65535.
                if (cost < bestCost) {
                    bestCost = cost;
                    best = label;
                }
            }
            row[x] = LabelSample(best + 1);
            // A node chosen anew has to be queued, or the local pass would skip it. The flag keeps
            // band nodes, which are listed already, from being added twice.
            if (!problem.queued[size_t(n)]) {
                problem.queued[size_t(n)] = 1;
                problem.workList.push_back(n);
            }
        }
    }
    return kKXNoError;
}

// Visits the nodes in list order and gives each the label that is cheapest against the present
// labels of its neighbours. Labels are written in place, so later nodes of the same pass already
// see the change. A cancelled run leaves the labels reached so far in the image.
template <class LabelSample, class Problem>
int KXStructureShiftRunLocalLabelPass(const Problem& problem, int32_t passLimit, __KXProgress* progress,
                                      KXStructureShiftLabelMapView* view)
{
    if (passLimit < 1)
        return kKXNoError;
    const bool candidate = isCandidate(problem);
    // Chosen at compile time by the members the problem has: the work list for the candidate
    // problem, all hole nodes for the dense one.
    const auto& nodes = [&]() -> const std::vector<int32_t>& {
        if constexpr (requires { problem.workList; })
            return problem.workList;
        else
            return problem.holeNodes;
    }();
    const int labelCount = int(problem.labels->size());
    for (int pass = 0;;) {
        if (cancelled(progress))
            return kKXErrCancelled;
        if (nodes.empty())
            return kKXNoError;
        bool changed = false;
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Asking at every 256th node keeps a long pass cancellable without a call per node.
            if (i % 256 == 0 && cancelled(progress))
                return kKXErrCancelled;
            const int n = nodes[i];
            if (n < 0 || n >= problem.nodeCount || !problem.hole[size_t(n)])
                continue;
            if constexpr (requires { problem.queued; })
                if (!problem.queued[size_t(n)])
                    continue;
            const int current = int(view->at<LabelSample>(n)) - 1;
            int best = current;
            // Starts at infinity and not at the cost of the current label, so that label competes
            // like any other and loses a tie to one considered earlier. If no label has a finite
            // cost, best stays the current one.
            float bestCost = kKXStructureShiftInfiniteCost;
            const std::array<int, 4> around = neighboursOf(problem, n);
            auto consider = [&](int label) {
                float cost = KXStructureShiftDataCost(problem, n, label);
                if (!std::isfinite(cost))
                    return;
                for (const int q : around) {
                    if (q < 0)
                        continue;
                    // The candidate data cost already compares the shift with known neighbours, so
                    // counting them here would charge them twice. The dense data cost doesn't, so
                    // there the known ring takes part through the pair cost, with its default
                    // label.
                    if constexpr (requires { problem.queued; }) {
                        if (!problem.hole[size_t(q)])
                            continue;
                    } else if (!problem.active[size_t(q)]) {
                        continue;
                    }
                    const int v = view->at<LabelSample>(q);
                    if (v != 0)
                        cost += KXStructureShiftPairCost(problem, n, label, q, v - 1);
                }
                if (std::isfinite(cost) && cost < bestCost) {
                    bestCost = cost;
                    best = label;
                }
            };
            if (candidate) {
                if constexpr (requires { problem.queued; }) {
                    const int count = std::max(0, KXStructureShiftCandidateLabelCount(problem, n));
                    // Six slots are enough, as a node has either six choices or one.
                    int seen[6];
                    for (int k = 0; k < count; ++k) {
                        const int label = KXStructureShiftCandidateLabelAt(problem, n, k);
                        seen[k] = label;
                        // Empty candidates (-1) and repeats are passed over. With the candidates
                        // 4, 4, -1, 7, 4 and default 0, the labels considered are 4, 7 and 0.
                        if (label < 0 || label >= labelCount || std::find(seen, seen + k, label) != seen + k)
                            continue;
                        consider(label);
                    }
                }
            } else {
                for (int label = 0; label < labelCount; ++label)
                    consider(label);
            }
            if (best != current) {
                view->at<LabelSample>(n) = LabelSample(best < 0 ? 0 : best + 1);
                changed = true;
            }
        }
        // Stops after a pass without a change, or once passLimit passes have run. Both end in
        // kKXNoError, so the code doesn't tell whether the labels had settled.
        if (!changed || ++pass >= passLimit)
            return kKXNoError;
    }
}

template <class LabelSample, class Problem>
int KXStructureShiftSolveLabelImage(const Problem& problem, int32_t passLimit, __KXImage* labelImage,
                                    const KXStructureShiftLabelSolver& solver)
{
    if (!labelImage || passLimit < 0 || KXImageGetNumPlanes(labelImage) != 1 || problem.nodeCount < 1
        || problem.labels->empty())
        return kKXErrBadParam;
    // The view finds pixels by node number, so the image must have exactly one pixel per node.
    // Labels are stored plus one, so an 8-bit image takes a list of up to 255: label 254 becomes
    // 255, and one more would wrap to 0, no label.
    const _KXRect bounds = KXImageGetBounds(labelImage);
    if (bounds.width < 1 || bounds.height < 1 || int64_t(bounds.width) * bounds.height != problem.nodeCount
        || problem.labels->size() > size_t(std::numeric_limits<LabelSample>::max()))
        return kKXErrBadParam;
    return KXStructureShiftGuarded([&] {
        // The access stays in scope until the solver returns, because the view points straight
        // into the pixels it provides.
        KXImageAccess access(labelImage);
        int32_t rowBytes = 0;
        uint8_t* pixels = access.ReadWriteRect<uint8_t>(bounds, rowBytes);
        if (!pixels)
            return int(kKXErrGeneric);
        KXStructureShiftLabelMapView view {pixels, rowBytes, bounds.width};
        return solver(&view);
    });
}

namespace {

template <class Problem>
int solveWithMode(const Problem& problem, uint32_t mode, int32_t passLimit, __KXProgress* progress,
                  __KXImage* labelImage)
{
    if (mode != kKXStructureShiftSolveLocalPass && mode != kKXStructureShiftSolveAlphaExpansion)
        return kKXErrBadParam;
    // KXStructureShiftSolveLabelImage tests for null too, but the sample width is asked of the
    // image before that test is reached.
    if (!labelImage)
        return kKXErrBadParam;
    return KXStructureShiftWithSample(KXImageGetPlaneBytes(labelImage), [&]<class L>(L) {
        return KXStructureShiftSolveLabelImage<L>(
            problem, passLimit, labelImage, [&](KXStructureShiftLabelMapView* view) {
                return mode == kKXStructureShiftSolveAlphaExpansion
                         ? KXStructureShiftRunAlphaExpansion<L>(problem, passLimit, progress, view)
                         : KXStructureShiftRunLocalLabelPass<L>(problem, passLimit, progress, view);
            });
    });
}

} // namespace

// Whatever the label image held is overwritten by the starting labels, and this happens before the
// mode and the pass limit are checked.
int KXStructureShiftSolveDenseLabels(__KXImage* image, __KXImage* mask, const KXStructureShiftLabelList* shiftList,
                                     uint32_t mode, int32_t passLimit, __KXProgress* progress, __KXImage* labelImage)
{
    return KXStructureShiftWithSamples(
        KXImageGetPlaneBytes(image), KXImageGetPlaneBytes(mask), [&]<class I, class M>(I, M) {
            return KXStructureShiftGuarded([&] {
                const KXStructureShiftDenseLabelProblem<I, M> problem(image, mask, shiftList);
                if (!problem.ok)
                    return int(kKXErrGeneric);
                const int init = KXStructureShiftWithSample(KXImageGetPlaneBytes(labelImage), [&]<class L>(L) {
                    return KXStructureShiftInitDenseLabels<L>(problem, labelImage);
                });
                if (init != kKXNoError)
                    return KX_LOGGED(init);
                return solveWithMode(problem, mode, passLimit, progress, labelImage);
            });
        });
}

// Refines labels that the caller has put into the label image. The region map has to be an image
// of its own: the costs look up a node's region in it throughout the solve, while the labels are
// being rewritten.
int KXStructureShiftSolveCandidateLabels(__KXImage* image, __KXImage* mask, __KXImage* regionMap,
                                         const KXStructureShiftLabelList* shiftList,
                                         const std::vector<KXStructureShiftCandidates>* regionCandidates,
                                         const std::vector<uint8_t>* selection, uint32_t mode, int32_t passLimit,
                                         __KXProgress* progress, __KXImage* labelImage)
{
    // Without a selection the problem has none of its nodes selected, and so is not ok.
    static const std::vector<uint8_t> kNoSelection;
    const std::vector<uint8_t>& selected = selection ? *selection : kNoSelection;
    // The instance follows the label image, of which the region map is a copy. A region map of one 8-bit plane under
    // a 16-bit label image is read at its own 8 bits: read two bytes a sample, its last row would be read past its end.
    const bool narrowRegionMap = KXImageGetColBytes(regionMap) == 1;
    return KXStructureShiftWithSamples(
        KXImageGetPlaneBytes(image), KXImageGetPlaneBytes(mask), KXImageGetPlaneBytes(labelImage),
        [&]<class I, class M, class L>(I, M, L) {
            // The region type is a parameter of its own, so that the width of the region map can
            // be chosen at run time, apart from the label width L.
            const auto solve = [&]<class R>(R) {
                return KXStructureShiftGuarded([&] {
                    // Not const, unlike the dense problem, since setting the starting labels may
                    // add nodes to its work list.
                    KXStructureShiftCandidateLabelProblem<I, M, R> problem(image, mask, regionMap, shiftList,
                                                                           regionCandidates, selected);
                    if (!problem.ok)
                        return KX_LOGGED(kKXErrGeneric);
                    const int init = KXStructureShiftInitCandidateLabels<L>(problem, labelImage);
                    if (init != kKXNoError)
                        return KX_LOGGED(init);
                    return KX_LOGGED(solveWithMode(problem, mode, passLimit, progress, labelImage));
                });
            };
            return narrowRegionMap ? solve(uint8_t {}) : solve(L {});
        });
}
