#pragma once

#include "Platform/Core/KXGeometry.h"

/// The crop of a stack as a plain value: whether the crop bundle is on, the straightening angle of its rotation
/// filter and the rectangle of its crop filter. Passed between the crop bundle, the stack and document controllers,
/// the image parameters and the filters. A crop bundle without a rotation filter reports the default value.
///
/// The angle is in degrees, the rotation filter's unit. `KXCoreCropParams`, which tells bundles how a crop changed,
/// carries its angles in radians: whoever fills one from crop infos converts, and so compares angles against the
/// tenth of a degree (0.0017453292 radians) under which a crop counts as unchanged.
struct KXCoreStackCropInfo {
    bool enabled = false;
    float angle = 0;            ///< Degrees, clockwise on the screen.
    _KXRectF rect {0, 0, 0, 0}; ///< At 100 %.

    friend bool operator==(const KXCoreStackCropInfo&, const KXCoreStackCropInfo&) = default;
};
