/*
 * Builds and orders the graph of images that feed one another through their filters. An edge runs
 * from an input to the image that consumes it, so leaves are where the work starts and roots are
 * its results. createGraphForImage collects the edges, reduceGraph drops those behind images that
 * are ready, and the sorting functions turn the rest into a sequence. They rely on the graph's
 * ordering by source, which lets edgesFrom find an image's edges as one run; `kNullImage` stands
 * in as the source for images whose filter has no inputs.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

// Never released, so that it outlives every graph.
KXCoreImage* const KXCoreImageUtils::kNullImage = new KXCoreImage;

namespace {

using ImagePointers = std::unordered_set<KXCoreImage*>;

// Holds iterators into the graph, which must outlive the run and keep its edges meanwhile.
struct EdgeRun {
    KXCoreImageGraph::const_iterator first;
    KXCoreImageGraph::const_iterator last;

    auto begin() const { return first; }
    auto end() const { return last; }
};

/// The edges that leave an image. They lie side by side in a graph, which is ordered by `from` first.
EdgeRun edgesFrom(const KXCoreImageGraph& graph, KXCoreImage* image)
{
    // A null `to` sorts before other pointers, so the search lands on the image's first edge.
    const auto first = graph.lower_bound({image, nullptr});
    return {first, std::find_if(first, graph.end(), [image](const EDGE& edge) { return edge.from != image; })};
}

enum class Traversal { BreadthFirst, DepthFirst };

// Lists an edge when it is taken from `waiting`, then queues the edges of its target. `expanded`
// is shared by all leaves, so an image reached by several paths queues its edges once, and a cycle
// cannot keep the loop running.
std::list<EDGE> traverseFromLeaves(const KXCoreImageGraph& graph, Traversal traversal)
{
    std::list<EDGE> result;
    ImagePointers expanded;
    std::deque<EDGE> waiting;
    const auto expand = [&](KXCoreImage* image) {
        if (expanded.insert(image).second)
            std::ranges::copy(edgesFrom(graph, image), std::back_inserter(waiting));
    };

    for (KXCoreImage* leaf : KXCoreImageUtils::leafImageSet(graph)) {
        expand(leaf);
        while (!waiting.empty()) {
            if (traversal == Traversal::BreadthFirst) {
                result.push_back(waiting.front());
                waiting.pop_front();
            } else {
                result.push_back(waiting.back());
                waiting.pop_back();
            }
            expand(result.back().to);
        }
    }
    return result;
}

} // namespace

// Walks from `image` back to its inputs and adds to what `graph` already holds. An image without a
// root filter ends the walk, so starting from one adds no edges.
int KXCoreImageUtils::createGraphForImage(KXCoreImage* image, KXCoreImageGraph& graph)
{
    ImagePointers visited {image};
    std::vector<KXCoreImage*> waiting {image};
    while (!waiting.empty()) {
        KXCoreImage* consumer = waiting.back();
        waiting.pop_back();
        const KXCoreFilter* filter = consumer ? consumer->rootFilter() : nullptr;
        if (!filter)
            continue;
        // Without this edge, a graph made of one such image alone would be empty.
        if (filter->inputImageCount() == 0)
            graph.insert({kNullImage, consumer});
        for (int index = 0; index < filter->inputImageCount(); ++index) {
            KXCoreImage* input = filter->inputImageAtIndex(index);
            // The edge is recorded even for an input seen before, since several consumers may
            // share it; only the walk into it happens once.
            graph.insert({input, consumer});
            if (visited.insert(input).second)
                waiting.push_back(input);
        }
    }
    return kKXNoError;
}

KXCoreImageGraph KXCoreImageUtils::addGraph(const KXCoreImageGraph& a, const KXCoreImageGraph& b)
{
    KXCoreImageGraph sum = a;
    sum.insert(b.begin(), b.end());
    return sum;
}

KXCoreImageGraph KXCoreImageUtils::subtractGraph(const KXCoreImageGraph& a, const KXCoreImageGraph& b)
{
    KXCoreImageGraph difference;
    // Needs both graphs in the same order. An edge goes only if both its ends match: {A to B, B to
    // C} less {A to B} leaves {B to C}.
    std::ranges::set_difference(a, b, std::inserter(difference, difference.end()));
    return difference;
}

// In the inverted graph edgesFrom yields an image's inputs instead of its consumers, which is how
// reduceGraph walks backwards.
KXCoreImageGraph KXCoreImageUtils::invertGraph(const KXCoreImageGraph& graph)
{
    KXCoreImageGraph inverted;
    for (const EDGE& edge : graph)
        inverted.insert({edge.to, edge.from});
    return inverted;
}

ImageSet KXCoreImageUtils::imageSet(const KXCoreImageGraph& graph)
{
    ImageSet images;
    for (const EDGE& edge : graph) {
        images.insert(edge.from);
        images.insert(edge.to);
    }
    images.erase(kNullImage);
    return images;
}

ImageSet KXCoreImageUtils::cachedImageSet(const KXCoreImageGraph& graph)
{
    return imageSet(graph).extractIf([](KXCoreImage* image) { return image->rootTexture() != nullptr; });
}

// Gathers the images that consume something, then removes those that feed another image. For A to
// B to C that leaves C. An edge into a null image does not count as feeding.
ImageSet KXCoreImageUtils::rootImageSet(const KXCoreImageGraph& graph)
{
    ImageSet roots;
    for (const EDGE& edge : graph)
        roots.insert(edge.to);
    for (const EDGE& edge : graph) {
        if (!isNullImage(edge.to))
            roots.erase(edge.from);
    }
    roots.erase(kNullImage);
    return roots;
}

bool KXCoreImageUtils::isRootImage(KXCoreImage* image, const KXCoreImageGraph& graph)
{
    return rootImageSet(graph).contains(image);
}

ImageSet KXCoreImageUtils::leafImageSet(const KXCoreImageGraph& graph)
{
    ImageSet leaves;
    for (const EDGE& edge : graph)
        leaves.insert(edge.from);
    for (const EDGE& edge : graph) {
        // Only an edge from a null pointer is overlooked; one from `kNullImage` counts as an
        // input, so its target is no leaf.
        if (edge.from)
            leaves.erase(edge.to);
    }
    leaves.erase(kNullImage);
    return leaves;
}

bool KXCoreImageUtils::isLeafImage(KXCoreImage* image, const KXCoreImageGraph& graph)
{
    return leafImageSet(graph).contains(image);
}

ImageSet KXCoreImageUtils::subtractSet(const ImageSet& a, const ImageSet& b)
{
    return ImageSet(a).extractIf([&](KXCoreImage* image) { return !b.contains(image); });
}

// Each edge is entered under its source and under its target; entries already in `adjacency` stay.
int KXCoreImageUtils::createAdjacentEdgeMap(const KXCoreImageGraph& graph, KXCoreAdjacentEdgeMap& adjacency)
{
    for (const EDGE& edge : graph) {
        adjacency.emplace(edge.from, edge);
        adjacency.emplace(edge.to, edge);
    }
    return kKXNoError;
}

int KXCoreImageUtils::reduceCachedImageGraph(const KXCoreImageGraph& graph, KXCoreImageGraph& reduced)
{
    return reduceGraph(graph, cachedImageSet(graph), reduced);
}

// Keeps the edges still needed to produce the single root when the images in `ready` need no work.
// With A to B to C to D and B ready, B to C and C to D remain. A root that is itself ready leaves
// nothing.
int KXCoreImageUtils::reduceGraph(const KXCoreImageGraph& graph, const ImageSet& ready, KXCoreImageGraph& reduced)
{
    const ImageSet roots = rootImageSet(graph);
    if (roots.size() != 1) {
        // Assigned before the check, so a caller has the unreduced graph even when several roots,
        // or none, make this fail. An empty graph is no error.
        reduced = graph;
        KX_REQUIRE(graph.empty(), kKXErrUnexpected);
        return kKXNoError;
    }

    const KXCoreImageGraph downward = invertGraph(graph);
    KXCoreImageGraph needed;
    ImagePointers visited {*roots.begin()};
    std::vector<KXCoreImage*> waiting {*roots.begin()};
    while (!waiting.empty()) {
        KXCoreImage* consumer = waiting.back();
        waiting.pop_back();
        // The edge to a ready image is already recorded; only its own inputs are skipped, and they
        // still count if another path needs them.
        if (ready.contains(consumer))
            continue;
        for (const EDGE& edge : edgesFrom(downward, consumer)) {
            needed.insert({edge.to, consumer});
            if (visited.insert(edge.to).second)
                waiting.push_back(edge.to);
        }
    }
    // Filled only now, so `reduced` may be the same object as `graph`.
    reduced = std::move(needed);
    return kKXNoError;
}

// Puts each image after all its inputs by counting the inputs still outstanding. Images on a
// cycle, and those fed by them, never reach zero, so `order` comes out short and the result is
// false. Images that start with no inputs are ordered by pointer value, which can differ between
// runs.
bool KXCoreImageUtils::orderImages(const KXCoreImageGraph& graph, std::vector<KXCoreImage*>& order)
{
    std::map<KXCoreImage*, int> pendingInputs;
    for (const EDGE& edge : graph) {
        // Gives pure sources an entry with zero, without which they would never start the order.
        pendingInputs.try_emplace(edge.from, 0);
        ++pendingInputs[edge.to];
    }

    order.clear();
    for (const auto& [image, count] : pendingInputs) {
        if (count == 0)
            order.push_back(image);
    }
    // The list is its own queue: an image joins it when the last of its inputs has been taken.
    for (size_t taken = 0; taken < order.size(); ++taken) {
        // Reached by index because the push_back below may move the vector's storage.
        const EdgeRun edges = edgesFrom(graph, order[taken]);
        // Runs from the last edge to the first, the direction in which sortGraphTopological lists
        // them too.
        for (auto edge = std::reverse_iterator(edges.last); edge.base() != edges.first; ++edge) {
            if (--pendingInputs[edge->to] == 0)
                order.push_back(edge->to);
        }
    }
    return order.size() == pendingInputs.size();
}

// Only reports; the caller carries on. A null `root` is printed as "null".
void KXCoreImageUtils::logCycle(KXCoreImage* root)
{
    KXLogUTF8("KXCoreImageCompiler::imageInstructions> ERROR: The image (%p)'s filter graph contains a cycle! Check "
              "your filter chain to make sure there are no cycles.\n%s",
              static_cast<void*>(root), root ? root->description().c_str() : "null");
    KX_LOGGED(kKXErrUnexpected);
}

// Groups the edges by source in the order of orderImages, so all edges into an image precede those
// leaving it. After a cycle is logged, the list still comes back, without the edges of the images
// that were never reached.
std::list<EDGE> KXCoreImageUtils::sortGraphTopological(const KXCoreImageGraph& graph)
{
    std::vector<KXCoreImage*> order;
    if (!orderImages(graph, order))
        logCycle(nullptr);

    std::list<EDGE> edges;
    for (KXCoreImage* image : order)
        std::ranges::reverse_copy(edgesFrom(graph, image), std::back_inserter(edges));
    return edges;
}

// Meant for a graph with one root: of the images that feed nothing, only the target of the last
// edge is added. For A to B and A to C, one of B and C would be absent.
std::vector<KXCoreImage*> KXCoreImageUtils::topoSortedImageVec(const KXCoreImageGraph& graph)
{
    // The sources of the sorted edges in their order, then the final image, which is no edge's source.
    const std::list<EDGE> edges = sortGraphTopological(graph);
    std::vector<KXCoreImage*> order;
    ImageSet taken;
    for (const EDGE& edge : edges) {
        if (edge.from && !isNullImage(edge.from) && !taken.contains(edge.from)) {
            taken.insert(edge.from);
            order.push_back(edge.from);
        }
    }
    if (!edges.empty())
        order.push_back(edges.back().to);
    return order;
}

// Not a dependency order: with A to B, A to D, B to C, C to D and D to E, where B sorts before D,
// D to E comes before C to D.
std::list<EDGE> KXCoreImageUtils::sortGraphBreadthFirst(const KXCoreImageGraph& graph)
{
    return traverseFromLeaves(graph, Traversal::BreadthFirst);
}

// Takes the edge queued last, so it follows one path to its end before it returns to the others;
// this is no dependency order either.
std::list<EDGE> KXCoreImageUtils::sortGraphDepthFirst(const KXCoreImageGraph& graph)
{
    return traverseFromLeaves(graph, Traversal::DepthFirst);
}
