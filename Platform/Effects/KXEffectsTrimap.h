#pragma once

#include "Platform/Core/KXImage.h"

// The masks that refining a mask's edge is made of.

/// Writes into `rect` of `destination` the band of `image` where its first sample is neither 0 nor full scale: full
/// scale there, 0 elsewhere, in every plane. 8-bit or 16-bit samples; `rect` is cut to both images.
int KXEffectsBinaryMask(const __KXImage* image, __KXImage* destination, const _KXRect* rect);

/// The samples of a trimap: what is surely background, what is unknown and what is surely foreground.
inline constexpr float kKXEffectsTrimapBackground = 0;
inline constexpr float kKXEffectsTrimapUnknown = 0.5f;
inline constexpr float kKXEffectsTrimapForeground = 1;

/// Turns `trimap` (of the mask's format) into a trimap of `mask` within `strokeRect`: unknown where `stroke` is set,
/// elsewhere foreground where the mask is at least half on and background where it is less. Outside `strokeRect`
/// the trimap keeps its samples. `flags` is reserved (0).
int KXEffectsSetTrimap(const __KXImage* mask, __KXImage* trimap, const __KXImage* stroke, _KXRect strokeRect,
                       int flags);
