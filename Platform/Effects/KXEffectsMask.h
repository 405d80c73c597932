#pragma once

#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Effects/KXEffectsDriver.h"

// The CPU twins of the mask kernels. Like every effect, these write `rect` of the destination and nothing else, and
// return a status.

/// Two masks combined channel by channel: `kKXBlendModeMaskMin` gives max(m1, 1 − o1) × max(m2, 1 − o2),
/// `kKXBlendModeMaskMax` the screen of min(m1, o1) and min(m2, o2), `kKXBlendModeAdd` m1 × o1 + m2 × o2, unclamped as
/// the kernel's. Outside its bounds a mask reads as the operation's neutral value. Any other mode is a bad parameter.
int KXEffectsBlendMasks(const __KXImage* mask1, const __KXImage* mask2, __KXImage* destination, const _KXRect* rect,
                        KXBlendMode mode, float opacity1, float opacity2, __KXProgress* progress = nullptr);

/// A colour's (Y, Cb, Cr) with the JPEG full-range weights, the chroma centred at 0.
glm::vec3 KXEffectsColorRangeAnchor(_KXVec3F rgb);

/// The mask's first planes (as many as the destination has) times 1 − smoothstep(low, high, d), d the distance of the
/// colour (as it is, not clamped) from the anchor with the chroma counted twice. Other planes of the destination, and
/// destinations of other depths than 8, 16 and 32 bits, are left as they are.
int KXEffectsColorRangeMask(const __KXImage* color, const __KXImage* mask, __KXImage* destination, const _KXRect* rect,
                            _KXVec3F anchor, float low, float high, __KXProgress* progress = nullptr);

/// The clipping warning: blue where the luma is below `under`, red where it is above `over`, the pixel elsewhere.
int KXEffectsClippingMask(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float under, float over,
                          __KXProgress* progress = nullptr);

/// The twin of the chisel kernel: the maximum (or with `out` the minimum) of the base over a cross of `arm` pixels each
/// way, blended over the base by the support, alpha opaque. Outside the base, a shave reads white and a growth black.
int KXEffectsChisel(const __KXImage* base, const __KXImage* support, __KXImage* destination, const _KXRect* rect,
                    int arm, bool out, __KXProgress* progress = nullptr);

// The twins of the mask expansion kernels, over fields of seeds: (x, y) the centre of the nearest seed pixel found in
// image coordinates, its distance, and alpha 1 where there is one.

/// A seed at each pixel whose first channel is above 0.3.
int KXEffectsMaskExpandSeed(const __KXImage* mask, __KXImage* destination, const _KXRect* rect,
                            __KXProgress* progress = nullptr);
/// One jump-flooding pass of `jump` pixels.
int KXEffectsMaskExpandFlood(const __KXImage* field, __KXImage* destination, const _KXRect* rect, int jump,
                             __KXProgress* progress = nullptr);
/// Into every channel: 1 at a seed, falling to 0 at 1 / `amountInverse` pixels from it, smoothly or (`hard`) not.
int KXEffectsMaskExpand(const __KXImage* field, __KXImage* destination, const _KXRect* rect, float amountInverse,
                        bool hard, __KXProgress* progress = nullptr);

struct KXEffectsRoundBrushParams {
    _KXPointF center {};
    float innerRadius = 0;
    float outerRadius = 0;
    int mode = 0;
    float lineThickness = 1;
    bool showAnchorImage = false;
    bool showAnchorPoint = false;
    _KXPointF cloneAnchor {};
    _KXPointF cloneOffset {};
    float cloneOpacity = 1;
    float radians = 0;
    /// The clone source, or the brush tip in mode 5; may be null.
    const __KXImage* above = nullptr;
};

/// The twin of the round brush kernel: the cursor drawn over the canvas image, each pixel at its centre.
int KXEffectsRoundBrush(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                        const KXEffectsRoundBrushParams& params, __KXProgress* progress = nullptr);
