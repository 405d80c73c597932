#pragma once

#include "Platform/Core/KXImage.h"

// Resampling through a plane homography, the CPU side of the perspective and keystone filters.

/// What the per-pixel mapping needs: the inverse homography in coordinates divided by the image's size (row-major
/// 4 x 4, z unused), and that size with its reciprocals.
struct KXEffectsHomographyContext {
    float inverse[16];
    float width = 1;
    float height = 1;
    float reciprocalWidth = 1;
    float reciprocalHeight = 1;
};

/// The source position for a destination position `p`: p divided by the size, through the inverse, divided by the
/// projective weight, and scaled back. `context` is a `KXEffectsHomographyContext`.
_KXPointF KXEffectsHomographySourcePosition(_KXPointF p, const void* context);

/// Fills `rect` of `destination` from `source` sampled through the homography's inverse. Beyond the source lies
/// transparent black, or its edge repeats with `clampToEdge`.
int KXEffectsHomographyWarp(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                            const KXEffectsHomographyContext& context, bool clampToEdge,
                            __KXProgress* progress = nullptr);
