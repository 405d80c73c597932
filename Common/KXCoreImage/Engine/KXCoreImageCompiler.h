#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImageInstruction.h"
#include "Common/KXCoreImage/Engine/KXCoreImageNodeGraph.h"
#include "Platform/Core/KXStopwatch.h"

#include <QString>

class KXConfig;

/// Turns a rectangle of an image into the instructions that a context runs.
///
/// An edit replaces a few images near the top of a graph and leaves the rest as the same objects. The compiler compares
/// each graph with the one before, has the context keep the pixels where the unchanged part meets the changed one, and
/// next time leaves out everything below them. It belongs to one context, and has no lock.
class KXCoreImageCompiler final : public CBaseCore {
public:
    KXCoreImageCompiler();

    /// Appends the instructions to `list`. The compiler takes for granted that they will all run: call `clear` if they
    /// don't. After a failure, the list must not be run.
    int compileImage(KXCoreImage* root, _KXRectF rect, KXCoreImageInstructionList* list);

    /// The region of the image that the last compile needs.
    _KXRectF roiForImage(KXCoreImage* image) const;

    /// Whether the next compile counts on the context holding the image's pixels.
    bool isCached(KXCoreImage* image) const { return mCachedImages.contains(image); }
    /// Tells the compiler that the context no longer holds the image's pixels.
    void forgetImage(KXCoreImage* image) { mCachedImages.erase(image); }
    /// Makes the next compile start from nothing.
    void clear();

    QString name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    void setFrameNumber(int frameNumber) { mFrameNumber = frameNumber; }
    /// Writes Graphviz files of every compile, whatever the configuration says.
    void setGraphDumpOverride(bool dump) { mGraphDumpOverride = dump; }

    /// 0 stands for no measurement.
    float averageGPURenderTimeMilliseconds() const;

    /// Reads the bundle "core_image_compiler".
    static void loadConfig(KXConfig* config);

private:
    /// The edges of the new graph, A, against those of the previous one, B.
    struct Comparison {
        KXCoreImageGraph intersectAB;
        KXCoreImageGraph onlyA;
        KXCoreImageGraph onlyB;
    };

    Comparison compareNodeGraphs() const;
    bool keepsItsRegion(KXCoreImage* image) const;
    void findCacheableImages(const Comparison& comparison);
    int computeRenderGraph(KXCoreImageGraph& renderGraph) const;
    ImageSet dropStaleImages();
    ImageSet dropUnusedImages(const KXCoreImageGraph& renderGraph);
    int createImageInstructions(const KXCoreImageGraph& renderGraph, KXCoreImageInstructionList& list) const;
    /// No graph's time is predicted: only the measured average counts.
    float expectedGPURenderTimeMilliseconds(const KXCoreImageNodeGraph& /*graph*/) const { return 0; }

    bool shouldTraceGraph() const;
    void traceCompile(const Comparison& comparison, const KXCoreImageGraph& renderGraph) const;
    int dumpAnnotatedDotFile(const KXCoreImageNodeGraph& nodeGraph, const KXCoreImageGraph& graph,
                             const QString& fileName, const QString& folder) const;
    static std::string graphvizStringForImage(const KXCoreImageNodeGraph& nodeGraph, KXCoreImage* image);

    KXSharedPtrCpp<KXCoreImageNodeGraph> mNewGraph;
    KXSharedPtrCpp<KXCoreImageNodeGraph> mPreviousGraph; // The same as `mNewGraph` after a first compile.
    ImageSet mCachedImages;                              // Held by the context before the new list runs.
    ImageSet mCacheableImages;                           // To be held after it has run.
    QString mName;
    bool mGraphDumpOverride = false;
    int mFrameNumber = 0;
    KXRunningAverage mGPURenderTime;
};
