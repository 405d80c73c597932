#pragma once

#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Effects/KXEffectsDriver.h"

/// A vignette over `rect`, as the vignette kernels draw it, each pixel measured at its centre. Everything is in pixels
/// of the image at the render scale: `fitRect` is the rectangle the vignette is fitted to, and `toFitFrame` takes a
/// pixel into that rectangle's unrotated frame. The centre is normalised to the fit rectangle. A negative brightness
/// darkens towards black, a positive one lightens towards white. `blend` is 'norm', 'over' or 'sLit', or 0 to leave
/// the pixels as they are; any other code is kKXErrBadParam. `highlights` spares bright pixels as far as it goes.
/// Alpha stays; the source may be the destination.
int KXEffectsVignetteInWithTransformAndHilites(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                               const _KXRectF& fitRect, const KXAffineTransform& toFitFrame,
                                               float centerX, float centerY, float brightness, float midpoint,
                                               float feather, float roundness, uint32_t blend, float highlights);
