#pragma once

#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Effects/KXEffectsDriver.h"

// Compositing. Like every effect, these write `rect` of the destination and nothing else, and return a status.

/// Lays `first`, the layer, over `second`, the base, with a mode (reversed modes exchange the colours in the formula,
/// not the order of the layers). Each image's alpha is multiplied by its opacity and by the first channel of its mask,
/// where it has one; a mask reads 0 outside its bounds. The images' borders say what lies outside them.
int KXEffectsBlendImagesWithOpacitiesAndMasks(const KXEffectsInput& first, float firstOpacity,
                                              const __KXImage* firstMask, const KXEffectsInput& second,
                                              float secondOpacity, const __KXImage* secondMask, __KXImage* destination,
                                              const _KXRect* rect, KXBlendMode mode);

/// `first` over `second` at full opacity and without masks ("Add " sums them).
int KXEffectsBlendImages(const KXEffectsInput& first, const KXEffectsInput& second, __KXImage* destination,
                         const _KXRect* rect, KXBlendMode mode);

/// The same for images rendered at `scale`, which the blend itself doesn't depend on.
int KXEffectsBlendImagesWithOpacitiesMasksAndScale(const KXEffectsInput& first, float firstOpacity,
                                                   const __KXImage* firstMask, const KXEffectsInput& second,
                                                   float secondOpacity, const __KXImage* secondMask,
                                                   __KXImage* destination, const _KXRect* rect, KXBlendMode mode,
                                                   float scale);

/// The smaller or larger of two images, sample by sample and alpha included. What lies outside an image reads as
/// `outside`.
int KXEffectsMinMax(const __KXImage* first, const __KXImage* second, __KXImage* destination, const _KXRect* rect,
                    bool minimum, _KXVec4F outside);

// Selections for the blending options. Each multiplies the first channel of a one-plane selection image over `rect`
// by how much the source's colour there (clamped to 0..1) is selected, as the blending options' kernel does.

/// The six bounds of a table of skin tones: low and high Y, Cb and Cr, with Cb and Cr offset by 0.5. Table 5 is the
/// only one; another number gives kKXErrBadParam.
int KXEffectsGetFleshColorTable(int table, float bounds[6]);

/// Keeps luma within the band (low start, low full, high full, high end).
int KXEffectsSelectLuminosityRange(const __KXImage* source, __KXImage* selection, const _KXRect* rect, _KXVec4F band);

/// Keeps skin tones, falling off over `tolerance` times each bound's width, by `amount`; `protect` keeps all but
/// skin instead.
int KXEffectsSelectFleshColors(const __KXImage* source, __KXImage* selection, const _KXRect* rect, int table,
                               float tolerance, float amount, bool protect);

/// Keeps colours near one colour; a larger fuzziness keeps more.
int KXEffectsSelectColor(const __KXImage* source, __KXImage* selection, const _KXRect* rect, _KXVec3F color,
                         float fuzziness);

/// Keeps one hue: code 0 red, 2 yellow, 4 green, 6 cyan, 8 blue, 10 magenta.
int KXEffectsSelectColors(const __KXImage* source, __KXImage* selection, const _KXRect* rect, int code,
                          float fuzziness);

/// Keeps a tonal range or a kind of colour: code 12 highlights, 13 midtones, 14 shadows, 15 neutral colours and 16
/// saturated colours, each as wide as `range`.
int KXEffectsSelectColorsWithRange(const __KXImage* source, __KXImage* selection, const _KXRect* rect, int code,
                                   float range);
