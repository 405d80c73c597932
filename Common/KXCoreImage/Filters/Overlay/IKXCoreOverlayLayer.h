#pragma once

#include "Platform/Core/KXGeometry.h"

/// What an overlay filter reads of the view layer that composes it: where the layer lies in the view, in its device
/// pixels, which part of the overlay image it shows and at what magnification. The view's layers lie above the filters
/// and implement it. GUI thread only, as the layers are.
class IKXCoreOverlayLayer {
public:
    virtual _KXRectF frame() const = 0;
    virtual _KXRectF overlayImageROI() const = 0;
    virtual float overlayImageMag() const = 0;
    virtual float devicePixelRatio() const = 0;
    /// From the overlay image's positions at its magnification to the layer's local pixels.
    virtual _KXPointF worldToLocal(_KXPointF point) const = 0;

protected:
    ~IKXCoreOverlayLayer() = default;
};
