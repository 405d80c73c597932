#pragma once

#include "Platform/Core/KXImage.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

#include <glm/vec3.hpp>

// The CPU forms of effects. Each writes `rect` of the destination and returns a status; the source may be the
// destination.

/// How the photo filter's colour falls off: the gradient d = dot(p - origin, R.xy) + R.z (|p - origin| - A) runs from
/// -1 to 1 across the band, and the colour's weight is clamp(0.5 + 0.5 d, 0, 1). For the linear types (1 and 2) `A`
/// is the direction in degrees; for the radial ones (3 and 4) it is the radius. `W` is the band's half-width.
glm::vec3 KXEffectsPhotoFilterGradient(int gradientType, float A, float W);

/// Colours a photo as a glass filter would: saturation, then a contrast curve (polarize), then colour 1 at `amount1`
/// where the gradient's weight is 1 and colour 2 at `amount2` where it is 0, combined with each pixel in a blend mode
/// among overlay, soft light, colour, multiply and normal.
int KXEffectsPhotoFilter(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int gradientType,
                         float saturation, float polarize, KXBlendMode blendMode, _KXPointF origin, float A, float W,
                         const _KXVec3F* color1, float amount1, const _KXVec3F* color2, float amount2);

/// Overlays a grey grain tile on the photo, each tile pixel `size` x `scale` image pixels wide, repeated from the
/// corner of the source's bounds, and mixes it in by `amount`.
int KXEffectsApplyFilmGrainTileWithScale(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                         const __KXImage* tile, float amount, float size, float scale);
