#pragma once

#include "Platform/Core/KXImage.h"

/// Fills `rect` of the destination from a picture that covers `original`: inside it the picture itself, outside it
/// (the wings of a gallery wrap) the picture's edge strips mirrored about its edges, each `stretch` times as wide as
/// the wing (1 mirrors one to one, 0.25 stretches a quarter-width strip). Positions are read at pixel centres and
/// truncated, as the kernel's texel fetches are; what lies outside `wrapped` is transparent.
int KXEffectsGalleryWrapWings(const __KXImage* picture, __KXImage* destination, const _KXRect* rect, _KXRectF original,
                              _KXRectF wrapped, float stretch);
