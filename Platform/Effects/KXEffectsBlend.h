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
                                              _KXRect rect, KXBlendMode mode);

/// The same for images rendered at `scale`, which the blend itself doesn't depend on.
int KXEffectsBlendImagesWithOpacitiesMasksAndScale(const KXEffectsInput& first, float firstOpacity,
                                                   const __KXImage* firstMask, const KXEffectsInput& second,
                                                   float secondOpacity, const __KXImage* secondMask,
                                                   __KXImage* destination, _KXRect rect, KXBlendMode mode, float scale);

/// The smaller or larger of two images, sample by sample and alpha included. What lies outside an image reads as
/// `outside`.
int KXEffectsMinMax(const __KXImage* first, const __KXImage* second, __KXImage* destination, _KXRect rect, bool minimum,
                    _KXVec4F outside);
