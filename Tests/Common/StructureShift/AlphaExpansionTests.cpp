/*
 * Checks the max-flow solver, the expansion move built on it and the dense label solve by
 * comparing each with an answer found another way. Random grid graphs are solved again by a simple
 * reference algorithm, and small moves are compared with a trial of every subset of nodes. The
 * last test restores a damaged periodic texture whose right answer is known. The random generators
 * have fixed seeds, so a run can be repeated.
 */
#include "Common/StructureShift/KXStructureShiftAlphaExpansion.h"
#include "Common/StructureShift/KXStructureShiftLabelMaps.h"
#include "Common/StructureShift/KXStructureShiftLabelSolve.h"
#include "Common/StructureShift/KXStructureShiftMaxFlow.h"
#include "Tests/Support/TestSupport.h"

#include <queue>
#include <random>

namespace {

using MaxFlow = KXStructureShiftMaxFlow;

/// Edmonds-Karp over an explicit residual matrix, with the source and sink as extra nodes.
int64_t referenceMaxFlow(const MaxFlow::Graph& graph)
{
    // The graph's own nodes keep their indices, with the source at n and the sink at n + 1.
    const int n = graph.nodeCount, source = n, sink = n + 1, size = n + 2;
    std::vector<int64_t> capacity(size_t(size) * size_t(size), 0);
    auto at = [&](int a, int b) -> int64_t& { return capacity[size_t(a) * size_t(size) + size_t(b)]; };
    for (int i = 0; i < n; ++i) {
        // One signed number holds both terminal arcs of a node: a positive value is capacity from
        // the source, a negative one capacity to the sink.
        const int64_t t = graph.terminalCapacity[size_t(i)];
        (t > 0 ? at(source, i) : at(i, sink)) += t > 0 ? t : -t;
        // Node i has its four arc slots at 4 * i to 4 * i + 3, and a negative head marks a slot
        // without a neighbour, as at the border of a grid.
        for (int d = 0; d < 4; ++d)
            if (const int j = graph.arcHead[size_t(4 * i + d)]; j >= 0)
                at(i, j) += graph.arcCapacity[size_t(4 * i + d)];
    }
    int64_t flow = 0;
    for (;;) {
        std::vector<int> parent(size_t(size), -1);
        // The source is its own parent, which marks it as visited so that the search never enters
        // it again.
        parent[size_t(source)] = source;
        std::queue<int> queue;
        queue.push(source);
        while (!queue.empty() && parent[size_t(sink)] < 0) {
            const int u = queue.front();
            queue.pop();
            for (int v = 0; v < size; ++v)
                if (parent[size_t(v)] < 0 && at(u, v) > 0) {
                    parent[size_t(v)] = u;
                    queue.push(v);
                }
        }
        // The sink can't be reached through arcs with capacity left, so the flow is at its
        // maximum.
        if (parent[size_t(sink)] < 0)
            return flow;
        // The path carries as much as its narrowest arc. With 5, 2 and 4 left along it, f becomes
        // 2.
        int64_t f = std::numeric_limits<int64_t>::max();
        for (int v = sink; v != source; v = parent[size_t(v)])
            f = std::min(f, at(parent[size_t(v)], v));
        for (int v = sink; v != source; v = parent[size_t(v)]) {
            at(parent[size_t(v)], v) -= f;
            // The reverse arc gains what the forward arc loses, which lets a later path take this
            // flow back.
            at(v, parent[size_t(v)]) += f;
        }
        flow += f;
    }
}

/// The capacity of the cut that `side` describes (1 the source side), in the graph as it was built.
int64_t cutCapacity(const MaxFlow::Graph& graph, const std::vector<unsigned char>& side)
{
    int64_t cut = 0;
    for (int i = 0; i < graph.nodeCount; ++i) {
        const int64_t t = graph.terminalCapacity[size_t(i)];
        // A node on the source side cuts its arc to the sink. The capacity is stored negative, so
        // subtracting it adds its size.
        if (side[size_t(i)] && t < 0)
            cut -= t;
        if (!side[size_t(i)] && t > 0)
            cut += t;
        // Only arcs from the source side to the sink side count; those that run back across the
        // cut cost nothing.
        for (int d = 0; d < 4; ++d)
            if (const int j = graph.arcHead[size_t(4 * i + d)]; j >= 0 && side[size_t(i)] && !side[size_t(j)])
                cut += graph.arcCapacity[size_t(4 * i + d)];
    }
    return cut;
}

} // namespace

TEST(StructureShiftMaxFlow, QuantisesCapacitiesByTheScale)
{
    EXPECT_EQ(MaxFlow::quantizeCapacity(1.0f), MaxFlow::kCapacityScale);
    EXPECT_EQ(MaxFlow::quantizeCapacity(-1.0f), 0);
    // NaN gives 0 like a negative capacity, and large values stop at kInfiniteCapacity, so no
    // input yields a negative or overflowing integer.
    EXPECT_EQ(MaxFlow::quantizeCapacity(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(MaxFlow::quantizeCapacity(268435456.0f), MaxFlow::kInfiniteCapacity);
    EXPECT_EQ(MaxFlow::quantizeCapacity(1e12f), MaxFlow::kInfiniteCapacity);
    EXPECT_EQ(MaxFlow::quantizeCapacity(0.5f / 1048576.0f), 1) << "halves round up";
}

TEST(StructureShiftMaxFlow, CutsRandomGridsAsAnIndependentSolverDoes)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> capacity(0.0f, 4.0f);
    std::bernoulli_distribution sparse(0.3);
    MaxFlow::SolveWorkspace workspace; // one workspace for graphs of every size
    for (int trial = 0; trial < 60; ++trial) {
        // Widths run from 1 to 7 and heights from 1 to 6, single rows and columns included. Trial
        // 10, for example, gives 4 by 2.
        const int width = 1 + trial % 7, height = 1 + (trial / 7) % 6;
        MaxFlow::Graph graph;
        graph.reset(width * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int n = y * width + x;
                // C++ leaves the evaluation order of arguments open, so compilers may draw
                // different graphs from the same seed. Both solvers get the same graph, so the
                // comparison still holds.
                graph.addTerminalCapacities(n, sparse(random) ? 0 : capacity(random), capacity(random));
                // Slot 1 leads to the right neighbour and slot 3 to the one below. Each edge is
                // added once, from its left or upper node, with a capacity for either direction.
                if (x + 1 < width)
                    graph.addEdge(n, 1, n + 1, sparse(random) ? 0 : capacity(random), capacity(random));
                if (y + 1 < height)
                    graph.addEdge(n, 3, n + width, capacity(random), sparse(random) ? 0 : capacity(random));
            }
        // Solving uses up the graph's capacities, so the reference solver and the cut need this
        // untouched copy.
        const MaxFlow::Graph original = graph;
        int64_t sourceTotal = 0;
        for (int64_t t : graph.terminalCapacity)
            sourceTotal += std::max<int64_t>(t, 0);
        std::vector<unsigned char> side;
        MaxFlow::solve(graph, workspace, side);
        const int64_t expected = referenceMaxFlow(original);
        // The smallest cut has the capacity of the largest flow, so the sides returned are right
        // exactly when their cut equals the reference flow. Different cuts of equal capacity all
        // pass.
        EXPECT_EQ(cutCapacity(original, side), expected) << "trial " << trial;
        int64_t remaining = 0;
        for (int64_t t : graph.terminalCapacity)
            remaining += std::max<int64_t>(t, 0);
        // Flow pushed from the source shows as a drop in the positive terminal capacities: a total
        // of 9 with 4 remaining means that 5 was pushed.
        EXPECT_EQ(sourceTotal - remaining, expected) << "the flow pushed, trial " << trial;
    }
}

namespace {

KXImagePtr make(int width, int height, int depth, int planes)
{
    __KXImage* out = nullptr;
    EXPECT_OK(KXImageCreateWithParams2({0, 0, width, height}, depth, planes,
                                       planes >= 3 ? kKXColorSpaceTypeRGB : kKXColorSpaceTypeGray, 0,
                                       kKXImageDataSourceMemory, &out));
    // Adopts the reference that the create call handed out, so the image is released with its last
    // pointer.
    return KXImagePtr::adopt(out);
}

using Dense = KXStructureShiftDenseLabelProblem<uint8_t, uint8_t>;

/// Fills the workspace with the nodes that a move of `alpha` admits, as the optimisation loop does.
void admit(const Dense& problem, int alpha, const KXStructureShiftLabelMapView& map, KXStructureShiftAlphaWorkspace& w)
{
    // Resets only the entries that the previous move had set. It has to run before graphNodes is
    // cleared, since that list is the record of them.
    for (const int n : w.graphNodes)
        w.nodeToGraph[size_t(n)] = -1;
    w.graphNodes.clear();
    w.alphaCost.clear();
    w.currentCost.clear();
    for (const int n : problem.holeNodes) {
        const int v = map.at<uint8_t>(n);
        const float a = KXStructureShiftDenseLabelDataCost(problem, n, alpha);
        // The map stores a label plus one, with 0 for no label. Left out are nodes without a
        // label, those that already have alpha, and those for which alpha is not allowed and costs
        // infinity.
        if (v == 0 || v - 1 == alpha || !std::isfinite(a))
            continue;
        const float b = KXStructureShiftDenseLabelDataCost(problem, n, v - 1);
        // The index is taken before the push, so it is the node's place in graphNodes, alphaCost
        // and currentCost, which grow in step.
        w.nodeToGraph[size_t(n)] = int(w.graphNodes.size());
        w.graphNodes.push_back(n);
        w.alphaCost.push_back(a);
        // A forbidden current label gets a finite cost, so that no infinity enters the sums of the
        // move.
        w.currentCost.push_back(std::isfinite(b) ? b : kKXStructureShiftForbiddenCurrentCost);
    }
}

} // namespace

TEST(StructureShiftAlphaExpansion, AMoveFindsTheBestSubsetOnSubmodularProblems)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> sample(0, 255);
    const KXStructureShiftLabelList labels = {{0, 0}, {3, 0}, {-3, 0}, {0, 2}, {0, -2}, {3, 2}};
    int compared = 0;
    // Trials that don't qualify are skipped below, hence up to 400 attempts for 40 comparisons.
    // The check at the end makes sure that enough of them were real.
    for (int trial = 0; trial < 400 && compared < 40; ++trial) {
        const KXImagePtr image = make(8, 7, 8, 3);
        for (int i = 0; i < 8 * 7 * 3; ++i)
            image->data()[i] = uint8_t(sample(random) / 64 * 85); // few levels, so ties and equal seams happen
        const KXImagePtr mask = make(8, 7, 8, 1);
        // The hole reaches column 6 and row 5 at most, so at least one column and one row of the 8
        // by 7 image remain beyond it.
        const int hx = 2 + trial % 3, hy = 2 + trial % 2, hw = 2 + trial % 2, hh = 2 + (trial / 2) % 2;
        KXImageFillRect(mask, {hx, hy, hw, hh}, {1, 1, 1, 1});
        const Dense problem(image, mask, &labels);
        ASSERT_TRUE(problem.ok);
        KXImagePtr mapImage = make(8, 7, 8, 1);
        KXStructureShiftLabelMapView map {mapImage->data(), mapImage->rowBytes(), 8};
        // A stored 1 is label 0, the shift by nothing. The hole nodes then get a random label from
        // those with a finite cost.
        for (const int n : problem.activeNodes)
            map.at<uint8_t>(n) = 1;
        for (const int n : problem.holeNodes) {
            std::vector<int> allowed;
            for (int l = 0; l < int(labels.size()); ++l)
                if (std::isfinite(KXStructureShiftDenseLabelDataCost(problem, n, l)))
                    allowed.push_back(l);
            map.at<uint8_t>(n) = uint8_t(allowed[size_t(random() % allowed.size())] + 1);
        }
        const int alpha = int(random() % labels.size());
        KXStructureShiftAlphaWorkspace w(problem.nodeCount);
        admit(problem, alpha, map, w);
        const std::vector<int> nodes = w.graphNodes;
        // With 12 nodes the search below tries 4096 subsets for one move; larger moves are skipped
        // to bound that work.
        if (nodes.empty() || nodes.size() > 12)
            continue;
        // Only moves whose every pair of admitted neighbours is submodular are solved exactly.
        bool submodular = true;
        for (const int p : nodes)
            for (const int q : {p + 1, p + 8})
                if (std::find(nodes.begin(), nodes.end(), q) != nodes.end() && (q != p + 1 || q % 8 != 0)) {
                    const int lp = map.at<uint8_t>(p) - 1, lq = map.at<uint8_t>(q) - 1;
                    const float A = KXStructureShiftDenseSmoothnessCost(problem, p, lp, q, lq);
                    const float B = KXStructureShiftDenseSmoothnessCost(problem, p, lp, q, alpha);
                    const float C = KXStructureShiftDenseSmoothnessCost(problem, p, alpha, q, lq);
                    // The fourth cost, with both nodes on alpha, is taken as nothing, which leaves
                    // A <= B + C as the condition.
                    submodular = submodular && A <= B + C;
                }
        if (!submodular)
            continue;
        const std::vector<uint8_t> before(mapImage->data(), mapImage->data() + mapImage->byteCount());
        double best = std::numeric_limits<double>::infinity();
        for (uint32_t subset = 0; subset < (1u << nodes.size()); ++subset) {
            // Bit i decides whether node i takes alpha or keeps its old label. Subset 5 is binary
            // 101 and moves nodes 0 and 2.
            for (size_t i = 0; i < nodes.size(); ++i)
                map.at<uint8_t>(nodes[i]) = subset >> i & 1 ? uint8_t(alpha + 1) : before[size_t(nodes[i])];
            best = std::min(best, KXStructureShiftLabelingEnergy<uint8_t>(problem, map));
        }
        // The search has left its last subset in the map. The move has to start from the labels
        // that the workspace was filled for.
        std::copy(before.begin(), before.end(), mapImage->data());
        const double start = KXStructureShiftLabelingEnergy<uint8_t>(problem, map);
        const bool moved = KXStructureShiftApplyExpansionMove<uint8_t>(problem, alpha, map, w);
        const double after = KXStructureShiftLabelingEnergy<uint8_t>(problem, map);
        EXPECT_NEAR(after, best, 1e-4 * std::max(1.0, best)) << "trial " << trial;
        // The result tells whether the map changed. A move between labelings of equal energy
        // counts as one as well.
        EXPECT_EQ(moved, after != start || std::equal(before.begin(), before.end(), mapImage->data()) == false);
        ++compared;
    }
    EXPECT_GE(compared, 20);
}

TEST(StructureShiftAlphaExpansion, TheDenseSolveRestoresAPeriodicTexture)
{
    for (int depth : {8, 16}) {
        const KXImagePtr image = make(28, 14, depth, 3);
        // Red repeats every 4 columns and blue every 3 rows, while green needs the sum of both
        // shifts to be even. A shift by 8, 0 or by 12, -6 meets all three; 9, 0 breaks red and
        // green.
        for (int y = 0; y < 14; ++y)
            for (int x = 0; x < 28; ++x)
                KXImageSetPixel(image, x, y, {float(x % 4) / 3, float((x + y) % 2), float(y % 3) / 2, 1});
        const KXImagePtr mask = make(28, 14, 8, 1);
        KXImageFillRect(mask, {9, 4, 7, 6}, {1, 1, 1, 1});
        KXImagePtr damaged;
        ASSERT_OK(KXImageCreateCopy(image, damaged.out()));
        KXImageFillRect(damaged, {9, 4, 7, 6}, {1, 0, 1, 1});
        // The first usable shift is off the period in x; only whole periods in both directions continue it.
        const KXStructureShiftLabelList labels = {{0, 0}, {9, 0}, {8, 0}, {-12, 0}, {0, 6}, {12, -6}};
        const KXImagePtr map = make(28, 14, 8, 1);
        ASSERT_OK(KXStructureShiftSolveDenseLabels(damaged, mask, &labels, kKXStructureShiftSolveAlphaExpansion, 8,
                                                   nullptr, map));
        // The montage is written back into the image that it reads from.
        ASSERT_OK(KXStructureShiftComposeMontage(damaged, mask, labels, map, damaged));
        // No tolerance is needed, since a shift by whole periods finds exactly the lost colour.
        EXPECT_EQ(std::memcmp(damaged->data(), image->data(), image->byteCount()), 0) << depth;

        const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
        // Cancelled before the solve starts, so the call has to notice this by itself and return
        // the code for it.
        KXProgressSetCancel(progress, true);
        EXPECT_EQ(KXStructureShiftSolveDenseLabels(damaged, mask, &labels, kKXStructureShiftSolveAlphaExpansion, 8,
                                                   progress, map),
                  kKXErrCancelled);
    }
}
