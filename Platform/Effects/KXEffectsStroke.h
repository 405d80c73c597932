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
    /// For an edge-aware stroke: the anchor's colour through the chroma table.
    glm::vec3 anchor {};
};

/// The two mask modes of a stroke, the values of the mask filters' paint modes; any other mode paints each dab's
/// colours over what lies below, as a draw without blending does.
inline constexpr int kKXEffectsStrokeErase = 0; ///< Erases a mask from white towards 1 − opacity.
inline constexpr int kKXEffectsStrokePaint = 1; ///< Paints a mask from black towards the opacity.

struct KXEffectsStrokeStyle {
    int mode = kKXEffectsStrokePaint;
    float opacity = 1;
    float flow = 1;
    float radians = 0; ///< Turns each dab's square, and the brush image in it.
    /// Scaled into each dab's square; its red channel mixes the outer colour with the inner one. Null for round dabs.
    const __KXImage* brush = nullptr;

    /// With a chroma image, each pixel's coverage is weighted by exp(−max(0, (d − threshold) × transition)), d the
    /// distance of its colour through the table from the dab's anchor. The table is sampled as a GPU samples a texture
    /// of its entries, linearly and clamped to its ends.
    const __KXImage* chroma = nullptr;
    std::span<const float> chromaTable;
    /// The table has an entry for each sample value of the chroma image, and is read at the sample itself.
    bool chromaTableIndexed = false;
    float threshold = 0;
    float transition = 0;
};

/// A colour through the chroma table, as the stroke kernels sample it; `indexed`, at the entry of its sample value.
glm::vec3 KXEffectsChromaMap(std::span<const float> table, glm::vec3 color, bool indexed = false);

/// The CPU twin of the stroke kernels: every pixel starts at the mode's start and each dab, in order, moves the pixels
/// of its square by v + a × (target − v), with a its local strength times the flow. Pixels are independent, so bands
/// of rows run on threads of their own.
int KXEffectsDrawStroke(__KXImage* destination, const _KXRect* rect, std::span<const KXEffectsDab> dabs,
                        const KXEffectsStrokeStyle& style, __KXProgress* progress = nullptr);
