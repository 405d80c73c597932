#pragma once

#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"

class KXCoreFilterEyeEnhancer;
class KXCoreFilterMouthEnhancer;
class KXCoreFilterSkinEnhancer;

/// What the portrait overlay filter reads of the view layer of a portrait bundle's face points: the enhancers that the
/// host edits (lent) and the layer's last hit. The view's portrait layer implements it. GUI thread only.
class IKXCoreOverlayPortraitLayer : public virtual IKXCoreOverlayLayer {
public:
    virtual KXCoreFilterSkinEnhancer* face() const = 0;
    virtual KXCoreFilterEyeEnhancer* eyes() const = 0;
    virtual KXCoreFilterMouthEnhancer* mouth() const = 0;
    /// The last hit test's answer; -1 before any.
    virtual int latestPointHit() const = 0;
    /// The bounds of the photo that the points are placed on.
    virtual _KXRectF imageBounds() const = 0;

protected:
    ~IKXCoreOverlayPortraitLayer() = default;
};
