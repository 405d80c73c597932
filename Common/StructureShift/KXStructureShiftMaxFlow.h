#pragma once

#include <cstdint>
#include <vector>

/// Minimum s-t cuts of grid graphs whose nodes have four arc slots (left, right, up, down) and a terminal capacity
/// each, by augmenting paths between a search tree grown from the source and one grown from the sink; the trees are
/// kept from one path to the next and repaired by adopting orphans. Capacities are integers with 20 fractional bits,
/// so a cut is exact for the quantised graph. A graph and a workspace belong to one thread at a time.
class KXStructureShiftMaxFlow {
public:
    static constexpr int64_t kCapacityScale = int64_t(1) << 20;
    static constexpr int64_t kInfiniteCapacity = int64_t(1) << 48;
    static constexpr int kNeighborCount = 4;

    struct Graph {
        int32_t nodeCount = 0;
        /// Source capacity minus sink capacity of each node; `solve` lowers it as it pushes flow.
        std::vector<int64_t> terminalCapacity;
        /// The node that arc 4 * node + slot leads to, or -1.
        std::vector<int32_t> arcHead;
        /// The residual capacity of each arc, from its node to its head.
        std::vector<int64_t> arcCapacity;

        /// Empties the graph for `nodeCount` nodes, keeping the storage.
        void reset(int nodeCount);
        /// Links `node` through slot `direction` to `neighbour` (and back through the opposite slot), adding the two
        /// capacities to the arc and its reverse.
        void addEdge(int node, int direction, int neighbour, float capacity, float reverseCapacity);
        void addTerminalCapacities(int node, float sourceCapacity, float sinkCapacity);
    };

    /// The search state of a solve, reused across solves to keep its storage.
    struct SolveWorkspace {
        std::vector<uint8_t> treeLabel; ///< 0 free, 1 source tree, 2 sink tree.
        std::vector<int32_t> parentArc; ///< The node's arc to its parent; -2 for a root, -1 when free.
        std::vector<int32_t> timestamp;
        std::vector<int32_t> distance;
        std::vector<uint8_t> orphanFlag;
        std::vector<uint8_t> activeFlag;
        int32_t queueCapacity = 0;
        std::vector<int32_t> activeQueue;
        int32_t activeHead = 0;
        int32_t activeTail = 0;
        std::vector<int32_t> orphanQueue;
        int32_t orphanHead = 0;
        int32_t orphanTail = 0;
        int64_t augmentationCount = 0;
        int64_t orphanCount = 0;
    };

    /// Capacity units of a float: 0 unless it is above 0, at most kInfiniteCapacity, rounded half up.
    static int64_t quantizeCapacity(float capacity);
    static int oppositeDirection(int direction) { return direction ^ 1; }
    static int reverseArcFor(const Graph& graph, int arc) { return 4 * graph.arcHead[size_t(arc)] + ((arc & 3) ^ 1); }

    /// Pushes the maximum flow through the graph, consuming its capacities, and sets `output` to 1 for each node on
    /// the source side of the minimum cut and 0 for the others (the sink side and free nodes).
    static void solve(Graph& graph, SolveWorkspace& workspace, std::vector<unsigned char>& output);

private:
    static void prepareWorkspace(const Graph& graph, SolveWorkspace& workspace);
    static int grow(const Graph& graph, SolveWorkspace& workspace, int node);
    static void augment(Graph& graph, SolveWorkspace& workspace, int arc);
    static void adoptOrphans(const Graph& graph, SolveWorkspace& workspace, int time);
    static void processOrphan(const Graph& graph, SolveWorkspace& workspace, int node, int time);
    static void activateNode(int node, SolveWorkspace& workspace);
    static int nextActiveNode(SolveWorkspace& workspace);
    static void markOrphanFront(int node, SolveWorkspace& workspace);
    static void markOrphanRear(int node, SolveWorkspace& workspace);
};
