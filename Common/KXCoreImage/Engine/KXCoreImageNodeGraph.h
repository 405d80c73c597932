#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <optional>
#include <unordered_map>

/// The compiler's frozen view of one request: the graph below a root image, and the region of each image that the
/// requested rectangle depends on. It is built once and only read afterwards.
class KXCoreImageNodeGraph final : public CBaseCore {
public:
    /// The rows of images that are already drawn, over the rectangles that they cover.
    using DrawnRows = std::unordered_map<KXCoreImage*, _KXRect>;

    /// Fails when called a second time. Of an image in `drawn` whose rows cover the top of its region, only the rows
    /// below them are drawn, and only they state what they need of the image's inputs.
    int initWithImage(KXCoreImage* root, _KXRectF rect, const DrawnRows* drawn = nullptr);

    KXCoreImage* rootImage() const { return mRoot; }
    /// A copy of the root image's edges.
    KXCoreImageGraph rootGraph() const;

    /// Null for an image that has no filter or isn't in the graph.
    const KXCoreFilter* filterForImage(KXCoreImage* image) const;
    /// `kKXRectFAtInfinity` for an image of which nothing is needed, and all zero for one that isn't in the graph.
    _KXRectF roiForImage(KXCoreImage* image) const;
    /// The part of the image's region that is still to be drawn: all of it, but for an image in `drawn` the rows of its
    /// region, snapped outward to whole pixels, below them; empty where they cover it.
    _KXRectF drawnRegionForImage(KXCoreImage* image) const;

    /// The rows of `region` below `drawn`, where `drawn` covers its top across its width, else nothing.
    static std::optional<_KXRect> rowsBelowDrawn(_KXRect region, _KXRect drawn);

private:
    /// Adds what the filter of `consumer` needs of `input` to the input's region.
    int addNeed(KXCoreImage* consumer, KXCoreImage* input);

    KXSharedPtrCpp<KXCoreImage> mRoot; // Keeps every other image and filter alive.
    KXCoreImageGraph mEdges;
    std::unordered_map<KXCoreImage*, _KXRectF> mRegions;
    DrawnRows mDrawn;
};
