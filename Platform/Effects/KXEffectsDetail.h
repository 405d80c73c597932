#pragma once

#include "Platform/Core/KXImage.h"

// Sharpening and detail. Each writes `rect` of the destination and returns a status.

/// Moves each colour channel of the source away from the blurred image's by `strength` times the part of the
/// difference beyond `threshold`, and clamps to 0 ... 1. Alpha is the source's.
int KXEffectsUnsharpMaskWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                    const _KXRect* rect, __KXProgress* progress, float strength, float threshold);

/// What the progressive sharpening derives from its base width and its detail.
struct KXEffectsSharpenProgressiveWeights {
    /// How far the taps reach on each side: 2.5 times the widest Gaussian's width, rounded.
    int reach = 0;
    /// -0.5 / width² for the widths 0.5, 1, 2 and 4 times the base width.
    float coefficients[4] {};
    /// Four times the weight of each scale's unsharp mask: (1 - d, 0, 0.3 d, 0.15 d (1 - 0.3 d)) for the detail d.
    float blurAmounts[4] {};
    /// 1 plus the sum of `blurAmounts`, which the luma is multiplied by before the blurred lumas are taken off.
    float sourceAmount = 1;
};

KXEffectsSharpenProgressiveWeights KXEffectsSharpenProgressiveSetup(float width, float detail);

/// The luma blurred across with the four Gaussians of the progressive sharpening, over 0.5, 1, 2 and 4 times `width`,
/// one in each channel of the result, as the first pass of its GPU form draws it. Beyond its bounds the source repeats
/// its edge.
int KXEffectsSharpenProgressiveAcross(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                      __KXProgress* progress, float width, float detail);

/// Sharpens the luma with four unsharp masks, over Gaussians of 0.5, 1, 2 and 4 times `width`, weighed by `detail`,
/// and moves it by `amount` of the change unless the change stays below `smoothing` (0 ... 1). Chroma and alpha are
/// kept; the result is clamped to 0 ... 1. Beyond its bounds the source repeats its edge.
int KXEffectsSharpenProgressive(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                __KXProgress* progress, float amount, float width, float detail, float smoothing);

/// Lays the high pass h = source - blurred + 0.5 over the source with the overlay rule, per colour channel, and mixes
/// the result in by `amount`, clamped to 0 ... 1. Alpha is the source's.
int KXEffectsSharpenHighPassWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                        const _KXRect* rect, __KXProgress* progress, float amount);

/// Adds the unsharp mask of the luma, source less blurred, weighed by `amount` times how far the strongest colour
/// channel of `edges` stays below `threshold`, and clamps. Chroma and alpha are the source's.
int KXEffectsMicroSharpening(const __KXImage* source, const __KXImage* blurred, const __KXImage* edges,
                             __KXImage* destination, const _KXRect* rect, __KXProgress* progress, float amount,
                             float threshold);

/// Lays the luma under its high pass against `blurred`'s first channel, scaled by `amount`, with the overlay rule.
/// Chroma and alpha are the source's; the result is clamped.
int KXEffectsClarityWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                const _KXRect* rect, __KXProgress* progress, float amount);

/// Moves each pixel by -2 `amount` towards itself with its luma replaced by the first channel of `smoothed`, and
/// clamps. Alpha is the source's.
int KXEffectsDetailWithMask(const __KXImage* source, __KXImage* destination, const __KXImage* smoothed,
                            const _KXRect* rect, __KXProgress* progress, float amount);

/// Mixes the luma towards `lumaBlur`'s by `lumaAmount`, held back where `edges`, scaled by the detail amount, show
/// structure, and the chroma towards `colorBlur`'s by `colorAmount`. `showEdgesOnly` draws the edge weight in grey
/// instead, `showLumaOnly` the mixed luma. Alpha is the image's.
int KXEffectsNoiseReduction(const __KXImage* image, const __KXImage* lumaBlur, const __KXImage* colorBlur,
                            const __KXImage* edges, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                            float detailAmount, float lumaAmount, float colorAmount, bool showEdgesOnly = false,
                            bool showLumaOnly = false);

/// The passes of the progressive clarity's edge-aware blur.
enum class KXEffectsEdgeAwarePass {
    Grid,   ///< A sparse grid of samples around the pixel.
    Across, ///< Pairs along the row.
    Down,   ///< Pairs of the maps' channel along the column.
};

/// Writes `maps` with its channel `channel` replaced by the edge-aware blur of `guide`'s luma, as the kernel of the
/// pass does: samples `sampleStep` pixels apart at 1.5, 3.5, ... steps up to `radius` steps, interpolated, beyond
/// the bounds repeating the edge, each weighed by a tent of the difference from the guide's luma.
int KXEffectsEdgeAwareBlur(const __KXImage* guide, const __KXImage* maps, __KXImage* destination, const _KXRect* rect,
                           __KXProgress* progress, KXEffectsEdgeAwarePass pass, float radius, float sampleStep,
                           int channel);

/// Moves each pixel's luma away from the three blurred lumas in `maps`, smoothed by a 7 x 7 Gaussian, by the three
/// amounts, and clamps. Chroma and alpha are the source's.
int KXEffectsClarityProgressiveWithMaps(const __KXImage* source, const __KXImage* maps, __KXImage* destination,
                                        const _KXRect* rect, __KXProgress* progress, const float amounts[3]);

/// One level of a Haar wavelet transform over the destination's bounds, along rows or columns, of which `rect` is
/// written. Forward, level k: within the level's block of the first W / 2^k samples of the first H / 2^k lines, the
/// (W / 2^k + 1) / 2 means of pairs (a lone last sample is its own), then their half
/// differences plus one half. Backward, level k: undoes the forward pass of level k - 1, clamped to 0 ... 1. Other
/// samples are copied. The source must have the destination's bounds.
int KXEffectsHaarWaveletPass(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                             __KXProgress* progress, bool forward, bool horizontal, int level);
