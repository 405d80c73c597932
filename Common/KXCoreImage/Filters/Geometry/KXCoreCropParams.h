#pragma once

#include "Platform/Core/KXGeometry.h"

/// How the crop of a document changed, so that bundles can move geometry that they keep relative to the crop.
/// Rectangles are at 100 %, angles in radians.
struct KXCoreCropParams {
    _KXRectF previousCropRect {0, 0, 0, 0};
    _KXRectF newCropRect {0, 0, 0, 0};
    float previousAngle = 0;
    float newAngle = 0;
};
