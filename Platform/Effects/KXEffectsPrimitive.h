#pragma once

#include "Platform/Effects/KXEffectsDriver.h"

#include <array>

// The CPU twins of the engine's small building-block kernels. Like every effect, these write `rect` of the destination
// and nothing else, and return a status.

/// The above image over a checkerboard whose squares are `size` pixels, counted from `origin`; the colours follow the
/// kernel's rule, which weights the image's colour by its alpha twice.
int KXEffectsSourceOverCheckerboard(const __KXImage* above, __KXImage* destination, const _KXRect* rect, float size,
                                    _KXVec3F color1, _KXVec3F color2, _KXPointF origin);

/// The above image, its alpha times `opacity`, over a solid colour; the result is premultiplied as the kernel's is.
int KXEffectsSourceOverSpot(const __KXImage* above, __KXImage* destination, const _KXRect* rect, _KXVec4F color,
                            float opacity);

/// first × (1 − t) + second × t in all four channels.
int KXEffectsMix(const KXEffectsInput& first, const KXEffectsInput& second, __KXImage* destination, const _KXRect* rect,
                 float t);

/// first where the mask's first channel is 0, second where it is 1, and a linear mix between.
int KXEffectsModulate(const __KXImage* first, const __KXImage* second, const __KXImage* mask, __KXImage* destination,
                      const _KXRect* rect);

/// Multiplies the colour by alpha, or divides it back out (a colour of alpha 0 becomes black).
int KXEffectsAlphaPremultiply(const __KXImage* source, __KXImage* destination, const _KXRect* rect, bool inverse);

/// Makes every pixel opaque; `singleChannel` turns red into grey.
int KXEffectsSetAlphaTo1(const __KXImage* source, __KXImage* destination, const _KXRect* rect, bool singleChannel);

/// The magnitude of the 5 × 5 Sobel gradient of each colour channel, its neighbours `pixelSize` pixels apart and the
/// image's edge repeated beyond it. Alpha stays.
int KXEffectsSobel5x5ForPixelSize(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float pixelSize,
                                  __KXProgress* progress = nullptr);

/// A checkerboard with squares of `size` pixels that starts at (0, 0) and goes on on every side.
int KXEffectsCheckerboard(__KXImage* destination, const _KXRect* rect, float size, _KXVec3F color1, _KXVec3F color2);

/// How a shape is filled and outlined.
struct KXEffectsShapeStyle {
    bool fill = true;
    _KXVec4F fillColor {1, 1, 1, 1};
    bool stroke = true;
    float strokeWidth = 1;
    _KXVec4F strokeColor {1, 1, 1, 1};
};

/// An ellipse in `bounds` over the source. Its outline lies inside it; with fill or outline on, every pixel is opaque.
int KXEffectsEllipse(const __KXImage* source, __KXImage* destination, const _KXRect* rect, _KXRectF bounds,
                     const KXEffectsShapeStyle& style);

/// A rectangle over the source, laid over by the colours' alphas. Its outline is centred on its edges, and each edge
/// stops at its corners.
int KXEffectsRectangle(const __KXImage* source, __KXImage* destination, const _KXRect* rect, _KXRectF bounds,
                       const KXEffectsShapeStyle& style);

/// The first channel of the above image where it has pixels, and of the below image elsewhere, in all four channels.
int KXEffectsDecal(const __KXImage* above, const __KXImage* below, __KXImage* destination, const _KXRect* rect);

/// A histogram of 256 bins in row 0 of the destination: bin b counts the source's pixels whose value, the dot product
/// of `mask` and their colour, lies within 0.75 of b / 255 in steps of 1 / 255, each count adding `count` to all four
/// channels of the bin. So a value counts in the two bins around it, unless it lies within a quarter of a step of one.
int KXEffectsHistogram(const __KXImage* source, __KXImage* destination, const _KXRect* rect, _KXVec3F mask, float count,
                       __KXProgress* progress = nullptr);

/// How the histogram picture is drawn.
struct KXEffectsHistogramStyle {
    /// The fills of the seven combinations of covering curves, indexed by a mask of red 1, green 2 and blue 4; entry 0
    /// is unused.
    std::array<_KXVec4F, 8> channelColors {};
    std::array<_KXVec4F, 3> lineColors {};
    _KXVec4F blackClipColor;
    _KXVec4F whiteClipColor;
    /// Left, top, right and bottom, as fractions of the picture.
    _KXVec4F blackClipRect;
    _KXVec4F whiteClipRect;
    float lineWidth = 0;
    bool shown[3] = {true, true, true};
    bool filterStyle = false;
};

/// The picture of a histogram over `extent`: filled, smoothed curves of the smoothed histogram (its four channels red,
/// green, blue and luma) scaled by its maximum, with outlines and clipping indicators counted on the merged one.
int KXEffectsHistogramPicture(const __KXImage* merged, const __KXImage* smoothed, const __KXImage* maximum,
                              __KXImage* destination, const _KXRect* rect, _KXRectF extent,
                              const KXEffectsHistogramStyle& style, __KXProgress* progress = nullptr);
