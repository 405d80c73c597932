/*
 * Writes graphs as Graphviz files and images as rendered picture files. The dump of an image
 * collects the edges below it and goes through the dump of a graph, which gives nodes with a
 * texture their own style.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"

#include "Common/KXCoreImage/Engine/KXCoreDotFile.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStopwatch.h"
#include "Platform/Document/KXImageFormat.h"

namespace {

KXStopwatch sGlobalSW;

unsigned lowBits(const void* address)
{
    // Cuts the address down to what `%X` takes. Where pointers are wider than that, two objects
    // can end up with the same default name.
    return unsigned(quintptr(address));
}

} // namespace

std::string KXCoreImageUtils::graphvizStringForImage(KXCoreImage* image)
{
    return KXCoreDotFile::basicLabel(image) + KXUtilsFormat("\nrootImage: %p", image->rootImage());
}

int KXCoreImageUtils::dumpDotFileForGraphUTF8(const KXCoreImageGraph& graph, const char* name, const char* folder)
{
    KXCoreDotFile file(&graphvizStringForImage);
    file.addNodes(cachedImageSet(graph), KXCoreDotFile::kTextureStyle);
    file.addEdges(graph);
    file.save(folder, name ? QString(name) : QString::asprintf("graph-0x%4X", lowBits(&graph)));
    return kKXNoError;
}

int KXCoreImageUtils::dumpDotFileForImageUTF8(KXCoreImage* image, const char* name, const char* folder)
{
    KX_REQUIRE(image, kKXErrBadParam);
    KXCoreImageGraph graph = image->rootGraph();
    // An image without a filter has no edges, so an edge with the null marker is added to make it
    // appear in the drawing.
    if (graph.empty())
        graph.insert({image, kNullImage});
    const std::string fileName = name ? name : KXUtilsFormat("image-0x%4X", lowBits(image));
    return KX_LOGGED(dumpDotFileForGraphUTF8(graph, fileName.c_str(), folder));
}

int KXCoreImageUtils::dumpImageUTF8(KXCoreImage* image, const char* path)
{
    // The job can live on the stack because the render is synchronous and the pixels are written
    // before it goes.
    KXCorePixelJob job(image, KXCorePixelJob::kRenderModeGPU);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(&job));
    return KX_LOGGED(KXImageDumpPathUTF8(job.pixels(), path));
}

KXStopwatch& KXCoreImageUtils::globalSW()
{
    return sGlobalSW;
}
