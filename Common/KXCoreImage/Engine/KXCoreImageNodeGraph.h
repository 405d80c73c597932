#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include <unordered_map>

/// The compiler's frozen view of one request: the graph below a root image, and the region of each image that the
/// requested rectangle depends on. It is built once and only read afterwards.
class KXCoreImageNodeGraph final : public CBaseCore {
public:
    /// Fails when called a second time.
    int initWithImage(KXCoreImage* root, _KXRectF rect);

    KXCoreImage* rootImage() const { return mRoot; }
    /// A copy of the root image's edges.
    KXCoreImageGraph rootGraph() const;

    /// Null for an image that has no filter or isn't in the graph.
    const KXCoreFilter* filterForImage(KXCoreImage* image) const;
    /// `kKXRectFAtInfinity` for an image of which nothing is needed, and all zero for one that isn't in the graph.
    _KXRectF roiForImage(KXCoreImage* image) const;

private:
    /// Joins what the filter of `consumer` needs of `input` to the input's region, and clips the union to the input.
    int addNeed(KXCoreImage* consumer, KXCoreImage* input);

    KXSharedPtrCpp<KXCoreImage> mRoot; // Keeps every other image and filter alive.
    KXCoreImageGraph mEdges;
    std::unordered_map<KXCoreImage*, _KXRectF> mRegions;
};
