#pragma once

#include "Common/StructureShift/KXStructureShiftLabelProblem.h"
#include "Common/StructureShift/KXStructureShiftMaxFlow.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <chrono>

// Alpha expansion over the label problems: in a move one label alpha is fixed, and every admitted node either keeps
// its label or takes alpha, whichever the minimum cut of the move's graph says is best for all of them together.
// Passes of moves over every label run until no move changes a label, the energy stops falling, or the pass limit.
// Moves are approximate where a pair's costs aren't submodular, so a pass may not lower the energy.

/// The state of one alpha-expansion call, for N nodes. It keeps its storage from move to move.
struct KXStructureShiftAlphaWorkspace {
    explicit KXStructureShiftAlphaWorkspace(int32_t nodeCount)
        : nodeToGraph(size_t(nodeCount), -1)
        , active(size_t(nodeCount), 1)
        , nextActive(size_t(nodeCount), 0)
    {
    }

    std::vector<int32_t> nodeToGraph; ///< Graph index of a node in the current move, or -1.
    std::vector<int32_t> graphNodes;  ///< The node of each graph index.
    std::vector<float> alphaCost;     ///< Data cost of alpha at each graph node; finite.
    std::vector<float> currentCost;   ///< Data cost of the current label, or 1e12 where it isn't finite.
    std::vector<uint8_t> active;      ///< The nodes that may join the moves of this pass.
    std::vector<uint8_t> nextActive;
    std::vector<int32_t> changedNodes; ///< What this pass's moves relabelled, in order.
    KXStructureShiftMaxFlow::Graph graph;
    KXStructureShiftMaxFlow::SolveWorkspace solveWorkspace;
    std::vector<unsigned char> cutSide; ///< 1 keeps the current label, 0 takes alpha.
};

/// What the current label of a node costs in a move where it isn't allowed: the capacity saturates far above any
/// finite cost, so the node always takes alpha.
inline constexpr float kKXStructureShiftForbiddenCurrentCost = 1e12f;

namespace KXStructureShiftDetail {

template <class I, class M>
constexpr bool isCandidateProblem(const KXStructureShiftDenseLabelProblem<I, M>*)
{
    return false;
}
template <class I, class M, class R>
constexpr bool isCandidateProblem(const KXStructureShiftCandidateLabelProblem<I, M, R>*)
{
    return true;
}
template <class Problem>
inline constexpr bool kIsCandidate = isCandidateProblem(static_cast<const Problem*>(nullptr));

/// The node list of a problem: its hole nodes (dense) or its queued nodes (candidate).
template <class Problem>
const std::vector<int32_t>& solveNodes(const Problem& problem)
{
    if constexpr (kIsCandidate<Problem>)
        return problem.workList;
    else
        return problem.holeNodes;
}

/// Whether a node of the list takes part in the solve: a hole node, and queued in the candidate problem.
template <class Problem>
bool isSolveNode(const Problem& problem, int n)
{
    if (n < 0 || n >= problem.nodeCount || !problem.hole[size_t(n)])
        return false;
    if constexpr (kIsCandidate<Problem>)
        return problem.queued[size_t(n)];
    return true;
}

/// Whether a neighbour's label enters pair terms: a domain node (dense) or a hole node (candidate).
template <class Problem>
bool isPairNode(const Problem& problem, int q)
{
    if constexpr (kIsCandidate<Problem>)
        return problem.hole[size_t(q)];
    else
        return problem.active[size_t(q)];
}

template <class Problem>
std::array<int, 4> slotNeighbours(const Problem& problem, int n)
{
    const int x = problem.nodeX[size_t(n)], w = problem.width;
    return {x > 0 ? n - 1 : -1, x + 1 < w ? n + 1 : -1, n >= w ? n - w : -1, n + w < problem.nodeCount ? n + w : -1};
}

/// A signed difference of costs on a node: what it pays for taking alpha when positive, for keeping when negative.
inline void addSigned(KXStructureShiftMaxFlow::Graph& graph, int node, float t)
{
    graph.addTerminalCapacities(node, t, -t);
}

} // namespace KXStructureShiftDetail

/// One expansion move over the nodes that the workspace's graph lists; true when any of them took alpha.
template <class LabelSample, class Problem>
bool KXStructureShiftApplyExpansionMove(const Problem& problem, int32_t alpha, KXStructureShiftLabelMapView& map,
                                        KXStructureShiftAlphaWorkspace& w)
{
    using namespace KXStructureShiftDetail;
    const int n = int(w.graphNodes.size());
    w.graph.reset(n);
    for (int i = 0; i < n; ++i)
        w.graph.addTerminalCapacities(i, w.alphaCost[size_t(i)], w.currentCost[size_t(i)]);
    for (int i = 0; i < n; ++i) {
        const int p = w.graphNodes[size_t(i)];
        const int lp = int(map.at<LabelSample>(p)) - 1;
        const std::array<int, 4> around = slotNeighbours(problem, p);
        for (int d = 0; d < 4; ++d) {
            const int q = around[size_t(d)];
            if (q < 0 || q >= problem.nodeCount || !isPairNode(problem, q))
                continue;
            const int v = map.at<LabelSample>(q);
            if (v == 0)
                continue;
            const int lq = v - 1;
            const int j = w.nodeToGraph[size_t(q)];
            if (j < 0) {
                addSigned(w.graph, i,
                          KXStructureShiftPairCost(problem, p, alpha, q, lq)
                              - KXStructureShiftPairCost(problem, p, lp, q, lq));
            } else if (q > p) {
                const float A = KXStructureShiftPairCost(problem, p, lp, q, lq);
                const float B = KXStructureShiftPairCost(problem, p, lp, q, alpha);
                const float C = KXStructureShiftPairCost(problem, p, alpha, q, lq);
                const float D = KXStructureShiftPairCost(problem, p, alpha, q, alpha);
                const float k = std::min(0.0f, ((D - C) - B) + A);
                addSigned(w.graph, i, (C - A) + k);
                addSigned(w.graph, j, B - A);
                if (-k > 0)
                    w.graph.addEdge(i, d, j, 0.0f, -k);
            }
        }
    }
    KXStructureShiftMaxFlow::solve(w.graph, w.solveWorkspace, w.cutSide);
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        if (w.cutSide[size_t(i)] != 0)
            continue;
        const int node = w.graphNodes[size_t(i)];
        map.at<LabelSample>(node) = LabelSample(alpha < 0 ? 0 : alpha + 1);
        w.changedNodes.push_back(node);
        changed = true;
    }
    return changed;
}

/// The data and pair costs of a whole labelling; +infinity where a node's label isn't allowed.
template <class LabelSample, class Problem>
double KXStructureShiftLabelingEnergy(const Problem& problem, const KXStructureShiftLabelMapView& map)
{
    using namespace KXStructureShiftDetail;
    double energy = 0;
    for (const int p : solveNodes(problem)) {
        if (!isSolveNode(problem, p))
            continue;
        const int v = map.at<LabelSample>(p);
        if (v == 0)
            continue;
        const int l = v - 1;
        if constexpr (!kIsCandidate<Problem>) {
            if (size_t(l) >= problem.labels->size()) {
                energy += double(kKXStructureShiftInfiniteCost);
                continue;
            }
        }
        energy += double(KXStructureShiftDataCost(problem, p, l));
        for (const int q : slotNeighbours(problem, p)) {
            if (q < 0 || q >= problem.nodeCount || !isPairNode(problem, q))
                continue;
            const int vq = map.at<LabelSample>(q);
            if (vq == 0)
                continue;
            // Each pair of solved nodes counts once, from the lower index.
            if (isSolveNode(problem, q) && q <= p)
                continue;
            energy += double(KXStructureShiftPairCost(problem, p, l, q, vq - 1));
        }
    }
    return energy;
}

/// Every label that is a choice of some queued node, once each, in order of first occurrence.
template <class I, class M, class R>
std::vector<int32_t>
KXStructureShiftCollectCandidateLabels(const KXStructureShiftCandidateLabelProblem<I, M, R>& problem)
{
    const size_t labelCount = problem.labels->size();
    std::vector<uint8_t> seen(labelCount, 0);
    std::vector<int32_t> order;
    for (const int n : problem.workList) {
        if (!KXStructureShiftDetail::isSolveNode(problem, n))
            continue;
        const int count = std::max(0, KXStructureShiftCandidateLabelCount(problem, n));
        for (int k = 0; k < count; ++k) {
            const int l = KXStructureShiftCandidateLabelAt(problem, n, k);
            if (l >= 0 && size_t(l) < labelCount && !seen[size_t(l)]) {
                seen[size_t(l)] = 1;
                order.push_back(l);
            }
        }
    }
    return order;
}

template <class LabelSample, class Problem>
int KXStructureShiftRunAlphaExpansion(const Problem& problem, int32_t passLimit, __KXProgress* progress,
                                      KXStructureShiftLabelMapView* map)
{
    using namespace KXStructureShiftDetail;
    KXStructureShiftAlphaWorkspace w(problem.nodeCount);
    std::vector<int32_t> order;
    if constexpr (kIsCandidate<Problem>) {
        order = KXStructureShiftCollectCandidateLabels(problem);
    } else {
        order.resize(problem.labels->size());
        for (size_t l = 0; l < order.size(); ++l)
            order[l] = int32_t(l);
    }
    if (passLimit < 1)
        return 0;
    const int labelCount = int(problem.labels->size());
    auto cancelled = [&] { return progress && KXProgressGetCancel(progress); };
    double previous = std::numeric_limits<double>::infinity();
    for (int pass = 0;;) {
        if (cancelled())
            return kKXErrCancelled;
        bool passChanged = false;
        int solves = 0, changed = 0;
        long long nodes = 0, aug = 0, adopt = 0;
        w.changedNodes.clear();
        const auto start = std::chrono::steady_clock::now();
        for (const int alpha : order) {
            if (cancelled())
                return kKXErrCancelled;
            for (const int n : w.graphNodes)
                w.nodeToGraph[size_t(n)] = -1;
            w.graphNodes.clear();
            w.alphaCost.clear();
            w.currentCost.clear();
            for (const int n : solveNodes(problem)) {
                if (!isSolveNode(problem, n) || !w.active[size_t(n)])
                    continue;
                if constexpr (kIsCandidate<Problem>) {
                    const int count = KXStructureShiftCandidateLabelCount(problem, n);
                    bool choice = false;
                    for (int k = 0; k < count && !choice; ++k)
                        choice = KXStructureShiftCandidateLabelAt(problem, n, k) == alpha;
                    if (!choice)
                        continue;
                } else if (alpha < 0 || alpha >= labelCount) {
                    continue;
                }
                const int v = map->at<LabelSample>(n);
                if (v == 0 || v - 1 == alpha)
                    continue;
                const float a = KXStructureShiftDataCost(problem, n, alpha);
                if (!std::isfinite(a))
                    continue;
                float b = KXStructureShiftDataCost(problem, n, v - 1);
                if (!std::isfinite(b))
                    b = kKXStructureShiftForbiddenCurrentCost;
                w.nodeToGraph[size_t(n)] = int32_t(w.graphNodes.size());
                w.graphNodes.push_back(n);
                w.alphaCost.push_back(a);
                w.currentCost.push_back(b);
            }
            if (w.graphNodes.empty())
                continue;
            ++solves;
            nodes += (long long)w.graphNodes.size();
            if (KXStructureShiftApplyExpansionMove<LabelSample>(problem, alpha, *map, w)) {
                ++changed;
                passChanged = true;
            }
            aug += (long long)w.solveWorkspace.augmentationCount;
            adopt += (long long)w.solveWorkspace.orphanCount;
        }
        const double ms
            = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                         .count())
            / 1e6;
        if (!passChanged) {
            KXLogUTF8(
                "SS ALPHA: pass %d labels %d solves %d changed %d nodes %lld aug %lld adopt %lld %.1f ms (no move "
                "changed a label, stopping)",
                pass, int(order.size()), solves, changed, nodes, aug, adopt, ms);
            return 0;
        }
        const double energy = KXStructureShiftLabelingEnergy<LabelSample>(problem, *map);
        const double improvement = previous - energy;
        KXLogUTF8("SS ALPHA: pass %d labels %d solves %d changed %d nodes %lld aug %lld adopt %lld %.1f ms energy %.6g "
                  "improvement %.6g",
                  pass, int(order.size()), solves, changed, nodes, aug, adopt, ms, energy, improvement);
        previous = energy;
        if (std::max(energy, 1.0) * 0.0001 > improvement)
            return 0;
        std::fill(w.nextActive.begin(), w.nextActive.end(), 0);
        for (const int c : w.changedNodes) {
            if (isSolveNode(problem, c))
                w.nextActive[size_t(c)] = 1;
            for (const int q : slotNeighbours(problem, c))
                if (q >= 0 && isSolveNode(problem, q))
                    w.nextActive[size_t(q)] = 1;
        }
        std::swap(w.active, w.nextActive);
        if (++pass >= passLimit)
            return 0;
    }
}
