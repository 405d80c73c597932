#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"

#include <span>

// The CPU twins of display aids drawn over the canvas image. Each writes `rect` of the destination and returns a
// status.

/// How far below the threshold a mean still counts as meeting it: the paths add in different precisions, and a mean
/// that meets the threshold exactly, as of pixels in steps of a quarter, is marked on both.
inline constexpr float KXEffectsFocusPeakingTie = 1e-5f;

/// Marks in green (90 % of the way to opaque green) each pixel whose mean absolute difference from the 5 x 5 window
/// around it reaches `threshold` in its largest channel. The two pixels along the source's bounds stay as they are.
int KXEffectsFocusPeaking(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                          float threshold);

/// The navigator's double frame: a white rule of `lineWidth` pixels on `frame` and a rule of translucent black just
/// inside it. Beyond its bounds the source repeats its edge.
int KXEffectsNavigatorFrame(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                            _KXRectF frame, float lineWidth);

/// A mask in two colours over the source, with their alphas as strengths: `keepColor` where the mask has any coverage
/// (a NaN counts), `dropColor` where it has none. Beyond its bounds the mask covers nothing.
int KXEffectsQuickMaskOverlay(const __KXImage* source, const __KXImage* mask, __KXImage* destination, _KXRect rect,
                              __KXProgress* progress, _KXVec4F keepColor, _KXVec4F dropColor);

/// Veils in the tint colour what the mask leaves out, at the strength of one minus the tint's alpha where the mask is
/// below that alpha; inverted, tints what the mask keeps, at up to the alpha.
int KXEffectsTintedMaskOverlay(const __KXImage* source, const __KXImage* mask, __KXImage* destination, _KXRect rect,
                               __KXProgress* progress, _KXVec4F tintColor, bool invert);

/// Marks in half-strength red where the mask exceeds a tenth, within `maskExtent`; elsewhere the source is unchanged.
int KXEffectsHDROverlay(const __KXImage* source, const __KXImage* mask, __KXImage* destination, _KXRect rect,
                        __KXProgress* progress, _KXRectF maskExtent);

struct KXEffectsFaceFrame {
    _KXRectF rect;
    bool enhanced = false;
};

/// A soft rule of `lineWidth` round each face, green for an enhanced one and grey for another; the first 256 faces.
int KXEffectsFaceFrames(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                        std::span<const KXEffectsFaceFrame> faces, float lineWidth);
