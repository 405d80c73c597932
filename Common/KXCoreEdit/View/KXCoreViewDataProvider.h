#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"

class KXCoreImage;
class KXCoreStackCreateImageParams;

/// The image source of a canvas: the stack and document controllers implement it, and the view pulls every image it
/// shows through `createImage`. Called on the thread that owns the view.
class KXCoreViewDataProvider : public CBaseCore {
public:
    /// The lazy image of the request; on 0 `image` holds one reference for the caller. 1007 means cancelled.
    virtual int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image) = 0;
    /// The unedited image at 100 %.
    virtual _KXRectF origImageRectAt100() = 0;
    /// The edited (cropped, transformed) image at 100 %; relative image coordinates are relative to it.
    virtual _KXRectF filteredImageRectAt100() = 0;
    /// True once the provider has pixels to render.
    virtual bool imageLoaded() = 0;
    /// Drops the provider's cached renders.
    virtual void invalidateCache() = 0;
};
