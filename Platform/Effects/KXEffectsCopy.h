#pragma once

#include "Platform/Core/KXImage.h"

// Copying and filling. Like every effect, these write `rect` of the destination and nothing else, convert depth and
// planes, and return a status.

/// Where the source doesn't reach, the destination becomes transparent.
int KXEffectsCopyImage(const __KXImage* source, __KXImage* destination, const _KXRect* rect);

int KXEffectsFillColor(__KXImage* destination, const _KXRect* rect, _KXVec4F color);

struct KXEffectsResampleOptions {
    bool interpolate = true; ///< Linearly; otherwise the nearest pixel is taken.
    _KXVec4F outside;        ///< The colour of a pixel whose centre falls outside the source.
};

/// Stretches `sourceRect` onto `rect` as a GPU would draw it with a sampler that clamps to a transparent border.
int KXEffectsResample(const __KXImage* source, _KXRectF sourceRect, __KXImage* destination, const _KXRect* rect,
                      const KXEffectsResampleOptions& options = {}, __KXProgress* progress = nullptr);
