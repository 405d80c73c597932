#pragma once

#include "Platform/Effects/KXEffectsDriver.h"

#include <span>

/// One dab of a stroke at the render scale, its centre in image coordinates.
struct KXEffectsDab {
    glm::vec2 center {};
    float innerRadius = 0;
    float outerRadius = 0;
    /// In the mask modes the inner colour's first channel is the dab's strength, and the outer colour is 0.
    KXPixel innerColor {};
    KXPixel outerColor {};
};

struct KXEffectsStrokeStyle {
    /// 0 erases from white towards 1 − opacity, 1 paints from black towards the opacity; any other mode paints each
    /// dab's colours over what lies below, as a draw without blending does.
    int mode = 1;
    float opacity = 1;
    float flow = 1;
    float radians = 0; ///< Turns each dab's square, and the brush image in it.
    /// Scaled into each dab's square; its red channel mixes the outer colour with the inner one. Null for round dabs.
    const __KXImage* brush = nullptr;
};

/// The CPU twin of the stroke kernels: every pixel starts at the mode's start and each dab, in order, moves the pixels
/// of its square by v + a × (target − v), with a its local strength times the flow. Pixels are independent, so bands
/// of rows run on threads of their own.
int KXEffectsDrawStroke(__KXImage* destination, _KXRect rect, std::span<const KXEffectsDab> dabs,
                        const KXEffectsStrokeStyle& style, __KXProgress* progress = nullptr);
