/*
 * Finds a minimum cut by growing a search tree from each terminal until they touch, then pushing
 * flow along the joined path. `solve` drives the loop: `grow` extends a tree from the current node
 * and returns a bridging arc, `augment` uses up at least one link of the path and queues the nodes
 * cut off, and `adoptOrphans` gives them new parents or frees them. Orphans must be settled before
 * the next growth, because `grow` relies on intact parent links.
 */
#include "Common/StructureShift/KXStructureShiftMaxFlow.h"

#include <algorithm>
#include <limits>

using MaxFlow = KXStructureShiftMaxFlow;

namespace {

constexpr uint8_t kFree = 0;
constexpr uint8_t kSourceTree = 1;
constexpr uint8_t kSinkTree = 2;
constexpr int32_t kRoot = -2;
constexpr int32_t kNoParent = -1;

/// Whether the arc of `node`'s slot `arc` can carry a tree of `tree` between `node` and its head: towards the sink
/// in the source tree, and towards the source in the sink tree. `towardsHead` says which way the tree grows.
bool residual(const MaxFlow::Graph& graph, int arc, int reverse, uint8_t tree, bool towardsHead)
{
    // Source flow runs from parent to child, sink flow from child to parent. Growing into the head
    // thus needs the arc itself in the source tree and its reverse in the sink tree.
    const bool forward = (tree == kSourceTree) == towardsHead;
    return graph.arcCapacity[size_t(forward ? arc : reverse)] > 0;
}

} // namespace

void MaxFlow::Graph::reset(int count)
{
    nodeCount = count;
    terminalCapacity.assign(size_t(count), 0);
    // A head of -1 marks a slot without an edge, as at a grid border; the searches skip it.
    arcHead.assign(size_t(count) * kNeighborCount, -1);
    arcCapacity.assign(size_t(count) * kNeighborCount, 0);
}

void MaxFlow::Graph::addEdge(int node, int direction, int neighbour, float capacity, float reverseCapacity)
{
    const size_t arc = size_t(node) * kNeighborCount + size_t(direction);
    // The reverse arc lies in the paired slot (0 with 1, 2 with 3), so it can be computed. Linking
    // node 5 to node 6 through slot 1 uses arcs 21 and 24.
    const size_t reverse = size_t(neighbour) * kNeighborCount + size_t(oppositeDirection(direction));
    arcHead[arc] = neighbour;
    arcHead[reverse] = node;
    arcCapacity[arc] += quantizeCapacity(capacity);
    arcCapacity[reverse] += quantizeCapacity(reverseCapacity);
}

void MaxFlow::Graph::addTerminalCapacities(int node, float sourceCapacity, float sinkCapacity)
{
    // Only the net value is kept, since the smaller capacity would pass straight through the node.
    // Adding 3 and 1 leaves 2, or 2097152 units.
    terminalCapacity[size_t(node)] += quantizeCapacity(sourceCapacity) - quantizeCapacity(sinkCapacity);
}

int64_t MaxFlow::quantizeCapacity(float capacity)
{
    // The negated test sends NaN to 0 along with the negative values.
    if (!(capacity > 0))
        return 0;
    // The ceiling is tested before the cast, so a huge or infinite float can't overflow. 0.5
    // becomes 524288, and 268435456 or more becomes kInfiniteCapacity.
    const double units = double(capacity) * 1048576.0;
    if (units >= double(kInfiniteCapacity))
        return kInfiniteCapacity;
    return int64_t(units + 0.5);
}

void MaxFlow::activateNode(int node, SolveWorkspace& w)
{
    // The flag holds a node to one place in the queue, so a ring of nodeCount + 1 slots can't fill
    // up and equal ends mean empty.
    if (w.activeFlag[size_t(node)])
        return;
    w.activeFlag[size_t(node)] = 1;
    w.activeQueue[size_t(w.activeTail)] = node;
    w.activeTail = w.activeTail + 1 == w.queueCapacity ? 0 : w.activeTail + 1;
}

int MaxFlow::nextActiveNode(SolveWorkspace& w)
{
    while (w.activeHead != w.activeTail) {
        const int node = w.activeQueue[size_t(w.activeHead)];
        w.activeHead = w.activeHead + 1 == w.queueCapacity ? 0 : w.activeHead + 1;
        w.activeFlag[size_t(node)] = 0;
        // A queued node may have been freed since it was activated; it is dropped here.
        if (w.parentArc[size_t(node)] != kNoParent)
            return node;
    }
    return -1;
}

void MaxFlow::markOrphanFront(int node, SolveWorkspace& w)
{
    if (w.orphanFlag[size_t(node)])
        return;
    w.orphanFlag[size_t(node)] = 1;
    // `augment` pushes here while walking up to a root, so within a tree the orphan nearest the
    // root is handled first.
    w.orphanHead = w.orphanHead == 0 ? w.queueCapacity - 1 : w.orphanHead - 1;
    w.orphanQueue[size_t(w.orphanHead)] = node;
}

void MaxFlow::markOrphanRear(int node, SolveWorkspace& w)
{
    if (w.orphanFlag[size_t(node)])
        return;
    w.orphanFlag[size_t(node)] = 1;
    w.orphanQueue[size_t(w.orphanTail)] = node;
    w.orphanTail = w.orphanTail + 1 == w.queueCapacity ? 0 : w.orphanTail + 1;
}

void MaxFlow::prepareWorkspace(const Graph& graph, SolveWorkspace& w)
{
    const size_t n = size_t(graph.nodeCount);
    w.treeLabel.assign(n, kFree);
    w.orphanFlag.assign(n, 0);
    w.activeFlag.assign(n, 0);
    w.parentArc.assign(n, kNoParent);
    w.timestamp.assign(n, 0);
    w.distance.assign(n, 0);
    w.queueCapacity = int32_t(n + 1);
    if (w.activeQueue.size() < n + 1)
        w.activeQueue.resize(n + 1);
    if (w.orphanQueue.size() < n + 1)
        w.orphanQueue.resize(n + 1);
    w.activeHead = w.activeTail = w.orphanHead = w.orphanTail = 0;
    w.augmentationCount = 0;
    w.orphanCount = 0;
}

int MaxFlow::grow(const Graph& graph, SolveWorkspace& w, int i)
{
    const uint8_t tree = w.treeLabel[size_t(i)];
    for (int d = 0; d < kNeighborCount; ++d) {
        const int a = 4 * i + d;
        const int j = graph.arcHead[size_t(a)];
        if (j < 0)
            continue;
        const int r = 4 * j + (d ^ 1);
        if (!residual(graph, a, r, tree, true))
            continue;
        if (w.parentArc[size_t(j)] == kNoParent) {
            w.treeLabel[size_t(j)] = tree;
            w.parentArc[size_t(j)] = r;
            w.timestamp[size_t(j)] = w.timestamp[size_t(i)];
            w.distance[size_t(j)] = w.distance[size_t(i)] + 1;
            activateNode(j, w);
        } else if (w.treeLabel[size_t(j)] != tree) {
            // The trees touch. The arc is returned in flow direction, source tree to sink tree,
            // which `augment` relies on.
            return tree == kSourceTree ? a : r;
        } else if (w.timestamp[size_t(j)] <= w.timestamp[size_t(i)] && w.distance[size_t(j)] > w.distance[size_t(i)]) {
            w.parentArc[size_t(j)] = r;
            w.timestamp[size_t(j)] = w.timestamp[size_t(i)];
            w.distance[size_t(j)] = w.distance[size_t(i)] + 1;
        }
    }
    return -1;
}

void MaxFlow::augment(Graph& graph, SolveWorkspace& w, int a)
{
    const int s = a / 4, t = graph.arcHead[size_t(a)];
    const int ra = reverseArcFor(graph, a);
    int64_t f = graph.arcCapacity[size_t(a)];
    int x = s;
    // parentArc points from child to parent but source flow comes down from the parent, so this
    // side reads the reverse arcs. The sink side below reads the parent arcs themselves.
    while (w.parentArc[size_t(x)] != kRoot) {
        const int e = w.parentArc[size_t(x)];
        f = std::min(f, graph.arcCapacity[size_t(reverseArcFor(graph, e))]);
        x = graph.arcHead[size_t(e)];
    }
    const int sourceRoot = x;
    f = std::min(f, graph.terminalCapacity[size_t(sourceRoot)]);
    x = t;
    while (w.parentArc[size_t(x)] != kRoot) {
        const int e = w.parentArc[size_t(x)];
        f = std::min(f, graph.arcCapacity[size_t(e)]);
        x = graph.arcHead[size_t(e)];
    }
    const int sinkRoot = x;
    // Sink roots hold negative capacity, hence the sign. With 5 at the source root, 3 on the
    // joining arc and -4 at the sink root, f is 3 and the roots keep 2 and -1.
    f = std::min(f, -graph.terminalCapacity[size_t(sinkRoot)]);

    graph.arcCapacity[size_t(ra)] += f;
    graph.arcCapacity[size_t(a)] -= f;
    for (x = s; w.parentArc[size_t(x)] != kRoot;) {
        const int e = w.parentArc[size_t(x)];
        const int re = reverseArcFor(graph, e);
        graph.arcCapacity[size_t(e)] += f;
        graph.arcCapacity[size_t(re)] -= f;
        const int parent = graph.arcHead[size_t(e)];
        // A used-up link cuts off its child end, x. The parent link stays until `processOrphan`
        // runs, so later walks can still follow it.
        if (graph.arcCapacity[size_t(re)] <= 0)
            markOrphanFront(x, w);
        x = parent;
    }
    graph.terminalCapacity[size_t(sourceRoot)] -= f;
    if (graph.terminalCapacity[size_t(sourceRoot)] <= 0)
        markOrphanFront(sourceRoot, w);
    for (x = t; w.parentArc[size_t(x)] != kRoot;) {
        const int e = w.parentArc[size_t(x)];
        graph.arcCapacity[size_t(reverseArcFor(graph, e))] += f;
        graph.arcCapacity[size_t(e)] -= f;
        const int parent = graph.arcHead[size_t(e)];
        if (graph.arcCapacity[size_t(e)] <= 0)
            markOrphanFront(x, w);
        x = parent;
    }
    graph.terminalCapacity[size_t(sinkRoot)] += f;
    if (graph.terminalCapacity[size_t(sinkRoot)] >= 0)
        markOrphanFront(sinkRoot, w);
}

void MaxFlow::adoptOrphans(const Graph& graph, SolveWorkspace& w, int time)
{
    while (w.orphanHead != w.orphanTail) {
        const int node = w.orphanQueue[size_t(w.orphanHead)];
        w.orphanHead = w.orphanHead + 1 == w.queueCapacity ? 0 : w.orphanHead + 1;
        ++w.orphanCount;
        processOrphan(graph, w, node, time);
        // The flag is cleared only after the search, so that a walk leading back to this node
        // counts as cut off and the node can't adopt its own descendant.
        w.orphanFlag[size_t(node)] = 0;
    }
}

void MaxFlow::processOrphan(const Graph& graph, SolveWorkspace& w, int i, int time)
{
    const uint8_t tree = w.treeLabel[size_t(i)];
    int best = -1;
    int bestDistance = std::numeric_limits<int32_t>::max();
    // A new parent j must be able to carry the tree to i: the same arc as when j would grow into i.
    auto usable = [&](int a, int j) { return residual(graph, a, 4 * j + ((a & 3) ^ 1), tree, false); };
    for (int d = 0; d < kNeighborCount; ++d) {
        const int a = 4 * i + d;
        const int j = graph.arcHead[size_t(a)];
        if (j < 0 || !usable(a, j) || w.treeLabel[size_t(j)] != tree || w.parentArc[size_t(j)] == kNoParent)
            continue;
        int k = 0;
        if (w.timestamp[size_t(j)] == time) {
            k = w.distance[size_t(j)];
        } else {
            bool fromOrphan = false;
            for (int x = j;;) {
                ++k;
                // This test comes before the one for a root, because a root that has run dry keeps
                // kRoot until it is processed.
                if (w.orphanFlag[size_t(x)]) {
                    fromOrphan = true;
                    break;
                }
                if (w.parentArc[size_t(x)] == kRoot) {
                    w.timestamp[size_t(x)] = time;
                    w.distance[size_t(x)] = 1;
                    break;
                }
                x = graph.arcHead[size_t(w.parentArc[size_t(x)])];
                if (w.timestamp[size_t(x)] == time) {
                    k += w.distance[size_t(x)];
                    break;
                }
            }
            if (fromOrphan)
                continue;
        }
        if (k < bestDistance) {
            best = a;
            bestDistance = k;
        }
        // The proven path is stamped so that later orphans of this round can stop at it. If an
        // unstamped root is two links above j, k is 3 and the nodes get 3 and 2; the root already
        // has 1.
        for (int x = j; w.timestamp[size_t(x)] != time; x = graph.arcHead[size_t(w.parentArc[size_t(x)])]) {
            w.timestamp[size_t(x)] = time;
            w.distance[size_t(x)] = k--;
        }
    }
    if (best >= 0) {
        w.parentArc[size_t(i)] = best;
        w.timestamp[size_t(i)] = time;
        w.distance[size_t(i)] = bestDistance + 1;
    } else {
        w.parentArc[size_t(i)] = kNoParent;
        w.timestamp[size_t(i)] = 0;
        for (int d = 0; d < kNeighborCount; ++d) {
            const int a = 4 * i + d;
            const int j = graph.arcHead[size_t(a)];
            if (j < 0 || w.treeLabel[size_t(j)] != tree || w.parentArc[size_t(j)] == kNoParent)
                continue;
            // Node i is now free, so neighbours that could grow into it are made active again, and
            // its own children become orphans in turn.
            if (usable(a, j))
                activateNode(j, w);
            const int parentArc = w.parentArc[size_t(j)];
            if (parentArc != kRoot && !w.orphanFlag[size_t(j)] && graph.arcHead[size_t(parentArc)] == i)
                markOrphanRear(j, w);
        }
        // The label must be cleared too, because the final cut is read from labels alone.
        w.treeLabel[size_t(i)] = kFree;
    }
}

void MaxFlow::solve(Graph& graph, SolveWorkspace& w, std::vector<unsigned char>& output)
{
    output.assign(size_t(graph.nodeCount), 0);
    if (graph.nodeCount < 1)
        return;
    prepareWorkspace(graph, w);
    for (int i = 0; i < graph.nodeCount; ++i) {
        const int64_t c = graph.terminalCapacity[size_t(i)];
        if (c == 0)
            continue;
        w.treeLabel[size_t(i)] = c > 0 ? kSourceTree : kSinkTree;
        w.parentArc[size_t(i)] = kRoot;
        w.distance[size_t(i)] = 1;
        activateNode(i, w);
    }
    int time = 0;
    int current = -1;
    for (;;) {
        // The current node is kept after a path, as it may yield more, unless the repair has freed
        // it.
        if (current < 0 || w.parentArc[size_t(current)] == kNoParent) {
            if (current >= 0)
                w.activeFlag[size_t(current)] = 0;
            current = nextActiveNode(w);
            if (current < 0)
                break;
        }
        const int arc = grow(graph, w, current);
        if (arc < 0) {
            w.activeFlag[size_t(current)] = 0;
            current = -1;
            continue;
        }
        // The flag stays set while the node is held outside the queue, so the repair can't queue
        // it again.
        w.activeFlag[size_t(current)] = 1;
        ++w.augmentationCount;
        // A new time for each path outdates the distances checked before, whose routes the flow
        // may have cut.
        ++time;
        augment(graph, w, arc);
        adoptOrphans(graph, w, time);
    }
    for (int i = 0; i < graph.nodeCount; ++i)
        output[size_t(i)] = w.treeLabel[size_t(i)] == kSourceTree;
}
