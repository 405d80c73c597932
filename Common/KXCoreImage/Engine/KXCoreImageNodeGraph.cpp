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

int KXCoreImageNodeGraph::initWithImage(KXCoreImage* root, _KXRectF rect, const DrawnRows* drawn)
{
    KX_REQUIRE(root && !mRoot, kKXErrUnexpected);
    mRoot = KXRetain(root);
    if (drawn)
        mDrawn = *drawn;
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
    KX_REQUIRE(mRegions.contains(consumer), kKXErrUnexpected);
    const _KXRectF drawn = drawnRegionForImage(consumer);
    const KXCoreFilter* filter = consumer->rootFilter();
    _KXRectF& region = mRegions[input];
    // A consumer whose rows are all drawn already needs nothing of its inputs.
    if (mDrawn.contains(consumer) && KXRectFEmpty(drawn) && !KXRectFEmpty(mRegions[consumer]))
        return kKXNoError;
    for (int index = 0; index < filter->inputImageCount(); ++index) {
        if (filter->inputImageAtIndex(index) == input)
            region = KXRectFSupersect(region, clipped(filter->roiForRect(index, drawn), input->extent()));
    }
    return kKXNoError;
}

_KXRectF KXCoreImageNodeGraph::drawnRegionForImage(KXCoreImage* image) const
{
    const auto found = mRegions.find(image);
    if (found == mRegions.end())
        return {};
    const auto rows = mDrawn.find(image);
    if (rows == mDrawn.end() || KXRectFEmpty(found->second))
        return found->second;
    const std::optional<_KXRect> below = rowsBelowDrawn(KXRectFToKXRectISQ(found->second), rows->second);
    if (!below)
        return found->second;
    return KXRectEmpty(*below) ? _KXRectF {} : KXRectToKXRectF(*below);
}

std::optional<_KXRect> KXCoreImageNodeGraph::rowsBelowDrawn(_KXRect region, _KXRect drawn)
{
    // Only rows across the whole width at the region's top count: they are the band above's.
    if (drawn.x != region.x || drawn.width != region.width || drawn.y > region.y || drawn.bottom() <= region.y)
        return std::nullopt;
    if (drawn.bottom() >= region.bottom())
        return _KXRect {};
    return KXRectMakeWithBounds(region.x, drawn.bottom(), region.right(), region.bottom());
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
    return KXRectFEmpty(region->second) ? kKXRectFAtInfinity : region->second;
}
