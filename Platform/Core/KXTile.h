#pragma once

#include "Platform/Core/KXImage.h"

/// A window onto a rectangle of an image's own pixels.
struct __KXTile final : public CBaseCore {
    /// The part of `rect` that lies inside the image. A tile with no such part has no data.
    __KXTile(__KXImage* image, _KXRect rect)
        : image(KXRetainC(image))
        , bounds(KXRectIntersect(rect, KXImageGetBounds(image)))
    {
    }

    const KXImagePtr image;
    const _KXRect bounds;
};

inline _KXRect KXTileGetBounds(const __KXTile* tile)
{
    return tile->bounds;
}
inline int KXTileGetDepth(const __KXTile* tile)
{
    return KXImageGetDepth(tile->image);
}
inline int KXTileGetNumPlanes(const __KXTile* tile)
{
    return KXImageGetNumPlanes(tile->image);
}
inline int KXTileGetColBytes(const __KXTile* tile)
{
    return KXImageGetColBytes(tile->image);
}
inline int KXTileGetRowBytes(const __KXTile* tile)
{
    return KXImageGetRowBytes(tile->image);
}
inline void* KXTileGetDataPtr(const __KXTile* tile)
{
    return KXRectEmpty(tile->bounds) ? nullptr : tile->image->pixel(tile->bounds.x, tile->bounds.y);
}
