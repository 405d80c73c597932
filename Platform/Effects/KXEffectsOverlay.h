#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMatrix.h"

#include <span>
#include <vector>

// The CPU twins of display aids drawn over the canvas image. Each writes `rect` of the destination and returns a
// status.

/// How far below the threshold a mean still counts as meeting it. The GPU reads the picture from a texture whose
/// samples round apart from the 16-bit samples read here (a half is 32768 / 65535 in 16 bits), so a mean that meets
/// the threshold there comes out a few millionths short here; within this it is marked on both paths.
inline constexpr float KXEffectsFocusPeakingTie = 1e-5f;

/// Marks in green (90 % of the way to opaque green) each pixel whose mean absolute difference from the 5 x 5 window
/// around it reaches `threshold` in its largest channel. The two pixels along the source's bounds stay as they are.
int KXEffectsFocusPeaking(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                          float threshold);

/// The navigator's double frame: a white rule of `lineWidth` pixels on `frame` and a rule of translucent black just
/// inside it. Beyond its bounds the source repeats its edge.
int KXEffectsNavigatorFrame(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                            __KXProgress* progress, _KXRectF frame, float lineWidth);

/// A mask in two colours over the source, with their alphas as strengths: `keepColor` where the mask has any coverage
/// (a NaN counts), `dropColor` where it has none. Beyond its bounds the mask covers nothing.
int KXEffectsQuickMaskOverlay(const __KXImage* source, const __KXImage* mask, __KXImage* destination,
                              const _KXRect* rect, __KXProgress* progress, _KXVec4F keepColor, _KXVec4F dropColor);

/// Veils in the tint colour what the mask leaves out, at the strength of one minus the tint's alpha where the mask is
/// below that alpha; inverted, tints what the mask keeps, at up to the alpha.
int KXEffectsTintedMaskOverlay(const __KXImage* source, const __KXImage* mask, __KXImage* destination,
                               const _KXRect* rect, __KXProgress* progress, _KXVec4F tintColor, bool invert);

/// Marks in half-strength red where the mask exceeds a tenth, within `maskExtent`; elsewhere the source is unchanged.
int KXEffectsHDROverlay(const __KXImage* source, const __KXImage* mask, __KXImage* destination, const _KXRect* rect,
                        __KXProgress* progress, _KXRectF maskExtent);

struct KXEffectsFaceFrame {
    _KXRectF rect;
    bool enhanced = false;
};

/// A soft rule of `lineWidth` round each face, green for an enhanced one and grey for another.
int KXEffectsFaceFrames(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                        std::span<const KXEffectsFaceFrame> faces, float lineWidth);

/// The handles of a gradient mask as its overlay draws them, in drawing-space pixels: lines of `lineInner` over halos
/// of `lineOuter`, 1 / `invThickness` thick.
struct KXEffectsBugHandles {
    enum Shape { kNone = 0, kGradient = 1, kReflected = 2, kRadial = 3 };
    /// Added to a pixel's centre, before the magnification.
    _KXVec2F drawOffset {0, 0};
    float magnify = 1;
    float invThickness = 1;
    int shape = kNone;
    /// The centre and the rotation handle.
    _KXVec4F handleCenters {};
    /// The radii of the centre ring, the rotation handle and the grips.
    _KXVec3F handleRadiuses {};
    _KXMatrix2x2F rotation {{0, 0, 0, 0}};
    _KXVec2F direction {0, 0};
    _KXVec2F normal {0, 0};
    /// Two points each: the feather (or extent) lines, and a reflected gradient's outer lines.
    _KXVec4F extent {};
    _KXVec4F outerExtent {};
    /// A radial gradient's inner and outer radii across and along.
    _KXVec4F radiuses {};
    /// A centre ring at each, the first six.
    std::vector<_KXVec2F> centerHandles;
    _KXVec4F lineInner {1, 1, 1, 1};
    _KXVec4F lineOuter {0, 0, 0, 1};
};

inline constexpr int KXEffectsBugHandlesMaxCenters = 6;

int KXEffectsBugHandlesOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                               __KXProgress* progress, const KXEffectsBugHandles& handles);

/// The face points of the portrait tools as their overlay draws them, in drawing-space pixels.
struct KXEffectsFacePoints {
    /// Added to a pixel's centre, before the magnification.
    _KXVec2F drawOffset {0, 0};
    float magnify = 1;
    float invThickness = 1;
    float handleRadius = 4;
    /// The eyes (0 to 9), the mouth (10 to 16) and the face's corners (21 to 24).
    std::vector<_KXVec2F> points;
    bool leftEye = false;
    bool rightEye = false;
    bool mouth = false;
    bool mouthClosed = false;
    /// A point placed while its pair is awaited shows as a dot.
    bool addingEyeLeft = false;
    bool addingMouthRight = false;
    bool editingFace = false;
};

/// White rings and curves on a dark halo with cyan dots at the centres.
int KXEffectsFacePointsOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                               __KXProgress* progress, const KXEffectsFacePoints& face);

/// The before and after of a split view: `left` up to the separator at `separatorX` (image coordinates), `right` from
/// each pixel whose centre lies on it or beyond.
int KXEffectsSplitScreen(const __KXImage* left, const __KXImage* right, __KXImage* destination, const _KXRect* rect,
                         __KXProgress* progress, float separatorX);
