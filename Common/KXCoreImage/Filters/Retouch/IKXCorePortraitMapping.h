#pragma once

#include "Platform/Core/KXGeometry.h"

/// What the portrait enhancers read of the portrait bundle that holds them: how its faces' points, angles and sizes map
/// from the photo into the space of the face warp, and the photo's rectangle. The portrait bundle lies above the
/// filters and implements it. The stack's thread only; the mappings are valid during a render.
class IKXCorePortraitMapping {
public:
    virtual _KXPointF mapPointForward(_KXPointF point) = 0;
    /// In radians.
    virtual float mapAngleForward(float angle) = 0;
    virtual float scalingFactorForward() = 0;
    /// The photo's rectangle at 100 %; empty without a stack controller.
    virtual _KXRectF origImageRectAt100() const = 0;

protected:
    ~IKXCorePortraitMapping() = default;
};
