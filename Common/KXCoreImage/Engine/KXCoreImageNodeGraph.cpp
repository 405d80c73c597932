/*
 * Works out which region of each image is needed to draw one rectangle of the root. The walk goes
 * from the root down to the inputs, and each consumer adds the area that its filter reads for its
 * own region. An object takes one root in its life; a second `initWithImage` fails.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageNodeGraph.h"

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXErrors.h"

namespace {

/// The part of `rect` inside `extent`; all zero when there is none.
_KXRectF clipped(_KXRectF rect, _KXRectF extent)
{
    const _KXRectF inside = KXRectFIntersect(rect, extent);
    return KXRectFEmpty(inside) ? _KXRectF {} : inside;
}

} // namespace

int KXCoreImageNodeGraph::initWithImage(KXCoreImage* root, _KXRectF rect)
{
    KX_REQUIRE(root && !mRoot, kKXErrUnexpected);
    mRoot = KXRetain(root);
    mEdges = root->rootGraph();
    mRegions[root] = clipped(rect, root->extent());

    // In this order, every consumer of an image has stated its need before the image states its own.
    for (const EDGE& edge : KXCoreImageUtils::sortGraphTopological(KXCoreImageUtils::invertGraph(mEdges))) {
        if (edge.to && !KXCoreImageUtils::isNullImage(edge.to))
            KX_TRY(addNeed(edge.from, edge.to));
    }
    return kKXNoError;
}

int KXCoreImageNodeGraph::addNeed(KXCoreImage* consumer, KXCoreImage* input)
{
    // Holds because of the topological order: a consumer has its region before its inputs are
    // visited.
    KX_REQUIRE(mRegions.contains(consumer), kKXErrUnexpected);
    const _KXRectF drawn = mRegions[consumer];
    const KXCoreFilter* filter = consumer->rootFilter();
    _KXRectF& region = mRegions[input];
    // An input used in several slots has one edge, so all slots are searched. Needs from 0 to 50
    // and from 40 to 120 on an image 100 wide give 0 to 100.
    for (int index = 0; index < filter->inputImageCount(); ++index) {
        if (filter->inputImageAtIndex(index) == input)
            region = clipped(KXRectFSupersect(filter->roiForRect(index, drawn), region), input->extent());
    }
    return kKXNoError;
}

KXCoreImageGraph KXCoreImageNodeGraph::rootGraph() const
{
    return mEdges;
}

const KXCoreFilter* KXCoreImageNodeGraph::filterForImage(KXCoreImage* image) const
{
    return mRegions.contains(image) ? image->rootFilter() : nullptr;
}

_KXRectF KXCoreImageNodeGraph::roiForImage(KXCoreImage* image) const
{
    const auto region = mRegions.find(image);
    if (region == mRegions.end())
        return {};
    // Tells an image of the graph of which nothing is needed from one outside the graph, which
    // gets all zeros.
    return KXRectFEmpty(region->second) ? kKXRectFAtInfinity : region->second;
}
