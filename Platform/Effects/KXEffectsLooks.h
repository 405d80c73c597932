#pragma once

#include "Platform/Effects/KXEffectsDriver.h"

#include <span>

// The CPU twins of the effect kernels of film looks. Like every effect, these write `rect` of the destination and
// nothing else, and return a status.

struct KXEffectsCrosshatchParams {
    glm::vec4 thresholds {1, 0.75f, 0.5f, 0.3f};
    float density = 5;
    bool blackLines = false;
    _KXRectF layout; ///< The whole input, over which the lines are laid out.
};

/// Hatch lines on white where the colour's length falls below each family's threshold, each pixel measured at its
/// centre.
int KXEffectsCrosshatch(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                        const KXEffectsCrosshatchParams& params, __KXProgress* progress = nullptr);

/// The saturation, brightness and contrast of the cross-process look, then three tone curves from a table
/// of 256 (red, green, blue) entries, sampled as a GPU samples a texture of them, mixed in by `amount`. Alpha stays.
int KXEffectsCrossProcess(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          std::span<const float, 768> curves, float amount, float brightness, float contrast,
                          float saturation, __KXProgress* progress = nullptr);

/// The bleach bypass pass: midtone contrast, brightness that keeps the channels' ratios, and saturation. Alpha stays.
int KXEffectsBleachBypass(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float contrast,
                          float brightness, float saturation, __KXProgress* progress = nullptr);

struct KXEffectsLensFlareParams {
    _KXRectF fitRect; ///< The filtered image: positions are fractions of its size.
    int style = 1;    ///< 0 a sun spot, 1 a lens flare.
    float lobes = 11;
    /// The other three lobe amounts, as the filter stores them; neither flare reads them.
    float lobeHeight = 45;
    float lobeShape1 = 18;
    float lobeShape2 = 18;
    glm::vec2 sun {0.2545f, 0.2324f};
    glm::vec2 camera {0.9134f, 0.793f};
    float size = 0.9f;
    float intensity = 0.2f;
    float bloom = 0.2f;
    float shadowFade = 0.2f;
    bool rings = true;
    bool effectOnly = false;
};

/// The twin of the lens flare kernel, each pixel at its centre; every channel ends within 0 to 1.
int KXEffectsLensFlare(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                       const KXEffectsLensFlareParams& params, __KXProgress* progress = nullptr);

struct KXEffectsDepthLightingParams {
    float exponent = 1; ///< Bends the depth towards near (below 1) or far.
    float nearBrightness = 0;
    float farBrightness = 0;
    float nearTemp = 0;
    float farTemp = 0;
    bool visualize = false; ///< Shows the bent depth in grey instead.
};

/// The twin of the depth lighting kernel: brightness and warmth mixed between near and far by the depth mask's first
/// channel. Alpha stays, unless the depth is shown.
int KXEffectsDepthLighting(const __KXImage* source, __KXImage* destination, const __KXImage* depth, const _KXRect* rect,
                           const KXEffectsDepthLightingParams& params, __KXProgress* progress = nullptr);
