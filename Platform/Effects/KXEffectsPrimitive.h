#pragma once

#include "Platform/Effects/KXEffectsDriver.h"

// The CPU twins of the engine's small building-block kernels. Like every effect, these write `rect` of the destination
// and nothing else, and return a status.

/// The above image over a checkerboard whose squares are `size` pixels, counted from `origin`; the colours follow the
/// kernel's rule, which weights the image's colour by its alpha twice.
int KXEffectsSourceOverCheckerboard(const __KXImage* above, __KXImage* destination, _KXRect rect, float size,
                                    _KXVec3F color1, _KXVec3F color2, _KXPointF origin);

/// The above image, its alpha times `opacity`, over a solid colour; the result is premultiplied as the kernel's is.
int KXEffectsSourceOverSpot(const __KXImage* above, __KXImage* destination, _KXRect rect, _KXVec4F color,
                            float opacity);

/// first × (1 − t) + second × t in all four channels.
int KXEffectsMix(const KXEffectsInput& first, const KXEffectsInput& second, __KXImage* destination, _KXRect rect,
                 float t);

/// first where the mask's first channel is 0, second where it is 1, and a linear mix between.
int KXEffectsModulate(const __KXImage* first, const __KXImage* second, const __KXImage* mask, __KXImage* destination,
                      _KXRect rect);

/// Multiplies the colour by alpha, or divides it back out (a colour of alpha 0 becomes black).
int KXEffectsAlphaPremultiply(const __KXImage* source, __KXImage* destination, _KXRect rect, bool inverse);

/// Makes every pixel opaque; `singleChannel` turns red into grey.
int KXEffectsSetAlphaTo1(const __KXImage* source, __KXImage* destination, _KXRect rect, bool singleChannel);

/// The magnitude of the 5 × 5 Sobel gradient of each colour channel, its neighbours `pixelSize` pixels apart and the
/// image's edge repeated beyond it. Alpha stays.
int KXEffectsSobel5x5ForPixelSize(const __KXImage* source, __KXImage* destination, _KXRect rect, float pixelSize,
                                  __KXProgress* progress = nullptr);
