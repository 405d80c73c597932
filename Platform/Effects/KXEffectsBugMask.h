#pragma once

#include "Platform/Effects/KXEffectsDriver.h"

/// What the evaluation of a gradient mask reads, and what its kernel receives: the shape's centre as fractions of
/// `bounds`, its rotation as (cos(−r), sin(−r)), the area it is laid out on, and its shape terms. 76 bytes, in this
/// order.
struct KXBugModelUniforms {
    _KXPointF center {};
    _KXPointF angle {1, 0};
    _KXRect bounds {};
    _KXPointF oneOverRadiusSquared {};
    _KXPointF gradient {}; ///< The linear flag, and the reflected flag.
    _KXPointF feather {};
    _KXPointF vExtent {};
    float hExtent = 0;
    float opacity = 0;
    float bInverted = 0;
};
static_assert(sizeof(KXBugModelUniforms) == 76);

/// The mask's value at the pixel (x, y) of the image's coordinates, measured at the pixel's corner.
float KXEffectsBugMaskValue(const KXBugModelUniforms& uniforms, int x, int y);

/// Writes the mask value into each colour channel (`fill`), or multiplies each colour channel by it; either way alpha
/// becomes opaque, unless `everyPlaneIsColour` (a tile's planes), where the last plane is a colour plane too. The image
/// is read and written in place over `rect`.
int KXEffectsApplyBugMask(__KXImage* image, const _KXRect* rect, const KXBugModelUniforms& uniforms, bool fill,
                          __KXProgress* progress = nullptr, bool everyPlaneIsColour = false);

/// The twin of the mask kernel: every channel of the source, alpha too, times the mask value. A null source reads as
/// opaque white.
int KXEffectsMultiplyByBugMask(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                               const KXBugModelUniforms& uniforms, __KXProgress* progress = nullptr);
