/*
 * Compiles a rectangle of an image graph into filter and release instructions, reusing pixels that
 * the context kept from earlier lists. `compileImage` compares the edges of the new graph with
 * those of the previous one and collects in `mCacheableImages` what should be held afterwards.
 * `mCachedImages`, what is held already, cuts the graph down to the part to render, which is then
 * put into dependency order. On success the first set becomes the second, so the lists have to run
 * in the order of their compiles. The configuration flags are shared by all compilers of the
 * process.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageCompiler.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreDotFile.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Platform/Core/KXErrors.h"

#include <atomic>
#include <forward_list>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

using Utils = KXCoreImageUtils;

constexpr const char* kConfigBundle = "core_image_compiler";

std::atomic<bool> sDisableCaching;
std::atomic<bool> sTracePreviewer;
std::atomic<bool> sTraceNavigator;
std::atomic<bool> sTraceScreen;
std::atomic<bool> sTraceOther;
std::atomic<bool> sTraceHistory;
std::atomic<bool> sTraceSubgraphs;

// `loadConfig` goes through these in order and stops at the first key it can't read, so that flag
// and the ones after it keep their values.
constexpr std::pair<const char*, std::atomic<bool>*> kConfigFlags[] = {
    {"disable_caching", &sDisableCaching},         {"graph_tracing_previewer", &sTracePreviewer},
    {"graph_tracing_navigator", &sTraceNavigator}, {"graph_tracing_screen", &sTraceScreen},
    {"graph_tracing_other", &sTraceOther},         {"graph_tracing_history", &sTraceHistory},
    {"graph_tracing_subgraphs", &sTraceSubgraphs},
};

bool isAlwaysCached(const KXCoreImage* image)
{
    return image->cacheHint() == KXCoreImage::kCacheHintAlways;
}

} // namespace

KXCoreImageCompiler::KXCoreImageCompiler()
{
    // The callback is static and sets process-wide flags, so one registration serves every
    // compiler. The flags are atomic, so a load on one thread doesn't race with a compile on
    // another.
    static std::once_flag registered;
    std::call_once(registered, [] { KXConfig::sharedInstance()->registerCallback(kConfigBundle, &loadConfig); });
    loadConfig(KXConfig::sharedInstance());
}

void KXCoreImageCompiler::loadConfig(KXConfig* config)
{
    for (const auto& [key, flag] : kConfigFlags) {
        bool value = false;
        if (config->valueBool(kConfigBundle, key, value) != kKXNoError)
            return;
        *flag = value;
    }
}

int KXCoreImageCompiler::compileImage(KXCoreImage* root, _KXRectF rect, KXCoreImageInstructionList* list)
{
    auto graph = KXMakeShared<KXCoreImageNodeGraph>();
    KX_TRY(graph->initWithImage(root, rect));
    // A first compile is compared with itself: `onlyA` and `onlyB` come out empty and the whole
    // graph counts as unchanged. If `initWithImage` fails above, neither graph has been replaced.
    mPreviousGraph = mNewGraph ? mNewGraph : graph;
    mNewGraph = graph;

    const Comparison comparison = compareNodeGraphs();
    findCacheableImages(comparison);
    ImageSet released = dropStaleImages();
    KXCoreImageGraph renderGraph;
    // This has to follow `dropStaleImages`: a graph cut at a stale image would read pixels that
    // cover the wrong region. `dropUnusedImages` in turn needs the finished render graph.
    KX_TRY(computeRenderGraph(renderGraph));
    for (KXCoreImage* image : dropUnusedImages(renderGraph))
        released.insert(image);
    // The list is needed from here on: without one, the compile ends with the new graph in the history and the
    // cached images that no longer fit given up.
    KX_REQUIRE(list, kKXErrBadParam);

    // The releases go ahead of the filters because a stale image can be computed again in this
    // same list. Released afterwards, it would lose its new pixels.
    for (auto image = std::reverse_iterator(released.end()); image.base() != released.begin(); ++image)
        list->append(kImageInstructionReleaseImage, *image);
    KX_TRY(createImageInstructions(renderGraph, *list));
    // `createImageInstructions` releases an image after its last consumer. The root has none, so
    // its release is added here.
    if (!isAlwaysCached(root) && !mCacheableImages.contains(root))
        list->append(kImageInstructionReleaseImage, root);

    // Tracing colours the nodes by both image sets, so it has to come before the exchange below.
    if (shouldTraceGraph())
        traceCompile(comparison, renderGraph);
    mCachedImages = std::exchange(mCacheableImages, {});
    return kKXNoError;
}

KXCoreImageCompiler::Comparison KXCoreImageCompiler::compareNodeGraphs() const
{
    // Edges are compared by address. The previous graph holds its root, which keeps the old images
    // alive, so an address found in both graphs is the same object.
    const KXCoreImageGraph& graphA = mNewGraph->rootGraph();
    const KXCoreImageGraph& graphB = mPreviousGraph->rootGraph();
    Comparison comparison;
    comparison.onlyA = Utils::subtractGraph(graphA, graphB);
    comparison.onlyB = Utils::subtractGraph(graphB, graphA);
    comparison.intersectAB = Utils::subtractGraph(graphA, comparison.onlyA);
    return comparison;
}

bool KXCoreImageCompiler::keepsItsRegion(KXCoreImage* image) const
{
    // Held pixels cover just the region they were computed for: if an image was needed 100 wide
    // and is now needed 200 wide, half is missing. An image in neither graph gets the same
    // all-zero rectangle twice and passes.
    return KXRectFEqual(mNewGraph->roiForImage(image), mPreviousGraph->roiForImage(image));
}

void KXCoreImageCompiler::findCacheableImages(const Comparison& comparison)
{
    mCacheableImages.clear();
    // The set is empty at this point, so with caching disabled `dropStaleImages` takes everything
    // out of `mCachedImages`.
    if (sDisableCaching)
        return;

    const auto consider = [this](KXCoreImage* image) {
        if (image->cacheHint() != KXCoreImage::kCacheHintNever && keepsItsRegion(image))
            mCacheableImages.insert(image);
    };
    for (KXCoreImage* top : Utils::rootImageSet(comparison.intersectAB))
        consider(top);
    // Images held already are checked again at every compile, so comparing with the previous graph
    // alone is enough to know that their pixels still fit.
    for (KXCoreImage* cached : mCachedImages)
        consider(cached);
    for (KXCoreImage* unchanged : Utils::imageSet(comparison.intersectAB)) {
        if (isAlwaysCached(unchanged))
            consider(unchanged);
    }
    // An image that has lost one consumer and gained another lies on the boundary of the edit.
    const ImageSet touched = Utils::imageSet(comparison.onlyA);
    // Example: X fed P before and feeds Q now. The edge from X to P is in `onlyB` and the one from
    // X to Q in `onlyA`, so X is in both sets.
    for (KXCoreImage* image : Utils::imageSet(comparison.onlyB)) {
        if (touched.contains(image))
            consider(image);
    }
}

/// Takes the images whose pixels no longer fit out of the cached set, and returns those to release.
ImageSet KXCoreImageCompiler::dropStaleImages()
{
    ImageSet stale = mCachedImages.extractIf([this](KXCoreImage* image) { return !mCacheableImages.contains(image); });
    // Images with the hint "always" leave the cached set as well, but get no release instruction.
    return stale.extractIf(std::not_fn(isAlwaysCached));
}

int KXCoreImageCompiler::computeRenderGraph(KXCoreImageGraph& renderGraph) const
{
    return Utils::reduceGraph(mNewGraph->rootGraph(), mCachedImages, renderGraph);
}

/// Gives up the images that the render graph neither reads nor computes, and returns those to release.
ImageSet KXCoreImageCompiler::dropUnusedImages(const KXCoreImageGraph& renderGraph)
{
    const ImageSet used = Utils::imageSet(renderGraph);
    // An image that asks to be cached stays so while it is unused, but only if it has been rendered.
    ImageSet unused = mCacheableImages.extractIf([&](KXCoreImage* image) {
        return !used.contains(image) && !(isAlwaysCached(image) && mCachedImages.contains(image));
    });
    // Keeps `mCachedImages` a subset of `mCacheableImages`, which has just lost the same images.
    mCachedImages = Utils::subtractSet(mCachedImages, unused);
    return unused.extractIf(std::not_fn(isAlwaysCached));
}

// Orders the images by counting unfinished inputs. If B reads A and A reads the source S, and none
// is cached or to be kept, the list becomes: filter A, release S, filter B, release A.
int KXCoreImageCompiler::createImageInstructions(const KXCoreImageGraph& renderGraph,
                                                 KXCoreImageInstructionList& list) const
{
    KX_REQUIRE(mNewGraph && mNewGraph->rootImage(), kKXErrBadParam);

    // Lists are pushed at the front, so they hold their entries in descending order of the edges.
    struct Record {
        // Counts distinct images, not slots: a filter that reads one image twice has a single edge
        // in the set.
        int pendingInputs = 0;
        int readers = 0; // Consumers that are still to run.
        std::forward_list<KXCoreImage*> consumers;
        std::forward_list<KXCoreImage*> inputs;
    };
    std::map<KXCoreImage*, Record> records;
    for (const EDGE& edge : renderGraph) {
        // Inserting into a `std::map` leaves references valid, so `input` survives the insertion
        // on the next line.
        Record& input = records[edge.from];
        Record& consumer = records[edge.to];
        input.consumers.push_front(edge.to);
        ++consumer.pendingInputs;
        consumer.inputs.push_front(edge.from);
        ++input.readers;
    }

    std::vector<KXCoreImage*> queue;
    const auto ready = [&](KXCoreImage* image) {
        queue.push_back(image);
        // Null and the null image are nodes here too. They have no region in the graph, hence no
        // filter, and yield no instruction.
        const KXCoreFilter* filter = mNewGraph->filterForImage(image);
        if (filter && !mCachedImages.contains(image))
            list.append(kImageInstructionFilter, image, filter);
    };
    for (const auto& [image, record] : records) {
        if (record.pendingInputs == 0)
            ready(image);
    }

    // Each image taken from the queue costs one. Images on a cycle never become ready, so with 4
    // records of which 2 form a cycle, 2 are left over and the compile fails.
    auto budget = qsizetype(records.size());
    for (size_t head = 0; head < queue.size(); ++head) {
        if (--budget < 0)
            break;
        for (KXCoreImage* consumer : records.at(queue[head]).consumers) {
            Record& record = records.at(consumer);
            if (--record.pendingInputs != 0)
                continue;
            ready(consumer);
            // The consumer's filter instruction is already in the list, so an input whose last
            // reader it was can be released right after it.
            for (KXCoreImage* input : record.inputs) {
                if (--records.at(input).readers == 0 && input && !Utils::isNullImage(input)
                    && !mCacheableImages.contains(input))
                    list.append(kImageInstructionReleaseImage, input);
            }
        }
    }
    if (budget != 0) {
        Utils::logCycle(mNewGraph->rootImage());
        return kKXErrUnexpected;
    }
    return kKXNoError;
}

// All zero before the first compile, after `clear` and for an image outside the graph.
_KXRectF KXCoreImageCompiler::roiForImage(KXCoreImage* image) const
{
    return mNewGraph ? mNewGraph->roiForImage(image) : _KXRectF {};
}

// Produces no release instructions for the images it forgets.
void KXCoreImageCompiler::clear()
{
    mCachedImages.clear();
    mCacheableImages.clear();
    mNewGraph.reset();
    mPreviousGraph.reset();
}

float KXCoreImageCompiler::averageGPURenderTimeMilliseconds() const
{
    return float(mGPURenderTime.CurrentAverage());
}

bool KXCoreImageCompiler::shouldTraceGraph() const
{
    const bool isPreviewer = mName.contains("Previewer");
    const bool isNavigator = mName.contains("Navigator");
    const bool isScreen = mName.contains("Screen");
    // A name such as "Export" contains none of the three words and follows `sTraceOther`.
    return mGraphDumpOverride || (sTracePreviewer && isPreviewer) || (sTraceNavigator && isNavigator)
        || (sTraceScreen && isScreen) || (sTraceOther && !isPreviewer && !isNavigator && !isScreen);
}

void KXCoreImageCompiler::traceCompile(const Comparison& comparison, const KXCoreImageGraph& renderGraph) const
{
    // Without history the number stays 0, so every compile uses the same file names. With it,
    // frame 12 of "Screen" gives "12.Screen.graphA".
    const int frame = sTraceHistory || mGraphDumpOverride ? mFrameNumber : 0;
    const QString folder = Utils::dumpPath2(frame, true);
    const auto dump = [&](const char* suffix, const KXCoreImageNodeGraph& nodeGraph, const KXCoreImageGraph& graph) {
        dumpAnnotatedDotFile(nodeGraph, graph, QString::asprintf("%d.%s.%s", frame, qUtf8Printable(mName), suffix),
                             folder);
    };

    dump("graphA", *mNewGraph, mNewGraph->rootGraph());
    if (sTraceSubgraphs || mGraphDumpOverride) {
        dump("graphB", *mPreviousGraph, mPreviousGraph->rootGraph());
        dump("intersectAB", *mNewGraph, comparison.intersectAB);
        dump("onlyA", *mNewGraph, comparison.onlyA);
        dump("renderGraph", *mNewGraph, renderGraph);
    }
}

int KXCoreImageCompiler::dumpAnnotatedDotFile(const KXCoreImageNodeGraph& nodeGraph, const KXCoreImageGraph& graph,
                                              const QString& fileName, const QString& folder) const
{
    KXCoreDotFile file([&](KXCoreImage* image) { return graphvizStringForImage(nodeGraph, image); });
    if (!graph.empty()) {
        // The three sets have no image in common, so a node gets at most one of the styles.
        const ImageSet newlyKept = Utils::subtractSet(mCacheableImages, mCachedImages);
        const ImageSet textures = Utils::subtractSet(Utils::cachedImageSet(graph), mCacheableImages);
        file.addNodes(newlyKept, R"(style=filled,color="yellow")");
        file.addNodes(mCachedImages, R"(style=filled,color="lawngreen")");
        file.addNodes(Utils::subtractSet(textures, mCachedImages), KXCoreDotFile::kTextureStyle);
    }
    file.addEdges(graph);
    file.save(folder, fileName);
    return kKXNoError;
}

std::string KXCoreImageCompiler::graphvizStringForImage(const KXCoreImageNodeGraph& nodeGraph, KXCoreImage* image)
{
    std::string label = KXCoreDotFile::basicLabel(image);
    label += "\ndraw" + Utils::extentStringFromRect(nodeGraph.roiForImage(image));
    if (const KXCoreFilter* filter = nodeGraph.filterForImage(image))
        label += KXUtilsFormat("\nscaleFactor:%f", filter->scaleFactor());
    return label + KXUtilsFormat("\ncpuIm:%p", image->rootImage());
}
