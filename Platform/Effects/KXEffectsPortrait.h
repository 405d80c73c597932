#pragma once

#include "Platform/Core/KXGeometry.h"

#include <array>

struct __KXImage;
struct __KXProgress;

// The CPU twins of the portrait filters' kernels (KXEffectsPortrait.glsl holds what both compute). Each writes `rect`
// of the destination from the inputs at the same places, in any depth and with any planes; alpha is kept from the first
// input unless said otherwise. Positions are the destination's pixel centres divided by `scale`. Any thread may call
// them.

/// One facial feature (0 lip vibrance, 1 lip brightness, 3 eye vibrance, 4 teeth whitening, 5 eye whitening, 6 eye
/// clarity) inside an optional region mask (its first channel; none is full effect). `temp` is the blurred or sharpened
/// source that 4 to 6 read.
int KXEffectsEnhanceFeature(int feature, const __KXImage* source, const __KXImage* temp, __KXImage* destination,
                            const __KXImage* mask, const _KXRect* rect, float amount);

/// Turns the hue of lip pixels by amount.x, scales their saturation by 1 + amount.y and curves their brightness by
/// amount.z, inside an optional region mask (its first channel, read at each pixel's place moved by `maskOffset`).
/// `outside` is the share of the adjustment that reaches pixels where the mask is 0.
int KXEffectsLipAdjustment(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                           _KXPoint maskOffset, _KXVec3F amount, float outside);

/// Moves each pixel toward `color` at its own luminance by `amount`.
int KXEffectsFillSkinColor(const __KXImage* source, __KXImage* destination, const _KXRect* rect, _KXVec3F color,
                           float amount);

/// Pulls pixels whose darkest channel lies above 0.5 down the gray tone curve 1 − 2m + 2m².
int KXEffectsReduceShine(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float amount);

/// Where a pixel is darker than the wide blur, the wide blur with the pixel's texture against the narrow blur.
int KXEffectsRemoveBlemishes(const __KXImage* source, const __KXImage* wide, const __KXImage* narrow,
                             __KXImage* destination, const _KXRect* rect, float amount);

/// Red-eye pixels, whose red exceeds the green-blue mean by the ratio `threshold`, become gray inside an optional mask
/// (its plane `maskPlane`, read at each pixel's place moved by `maskOffset`).
int KXEffectsRemoveEyeColor(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                            _KXPoint maskOffset, int maskPlane, float threshold, float brightness);

/// Takes the median image's channel wherever it differs from the source's by `threshold` or more.
int KXEffectsDustAndScratchWithMedian(const __KXImage* source, __KXImage* destination, const __KXImage* median,
                                      const _KXRect* rect, float threshold);

/// Adds (`sign` +1) or removes (-1) the soft region between two quadratic curves from `left` to `right`, through
/// `upper` and `lower` halfway, to the colour planes of `image`, within 0 and 1; alpha is kept. The feather is the soft
/// edge's width and `bias` places it (0.5 on the curve, 1 just outside). Positions are the pixels' centres divided by
/// `scale`.
int KXEffectsMaskBezier(__KXImage* image, const _KXRect* rect, _KXPointF left, _KXPointF upper, _KXPointF right,
                        _KXPointF lower, float feather, float bias, int sign, float scale = 1);

/// Channels that differ from the median image by `threshold` or more move toward it by `amount`; only the luminance of
/// that result replaces the pixel's.
int KXEffectsSmoothSkin(const __KXImage* source, const __KXImage* median, __KXImage* destination, const _KXRect* rect,
                        float amount, float threshold);

/// The face filter's geometry in its render space.
struct KXEffectsFaceShape {
    _KXPointF center {};
    _KXPointF direction {1, 0};
    _KXPointF normal {0, 1};
    float faceScale = 1;
    float slim = 0;
    float fill = 0;
    float eyeScale = 1;
    float leftEyeSize = 0;
    float rightEyeSize = 0;
    _KXPointF leftEye {};
    _KXPointF rightEye {};

    /// Where the output point p samples the input.
    _KXPointF mapBackward(_KXPointF p) const;
    /// Where the input point p lands in the output.
    _KXPointF mapForward(_KXPointF p) const;
    float fillWeight(_KXPointF p) const;
};

/// Warps and lights a face: each output pixel samples the source at the shape's backward map (edges repeated) and gets
/// the fill light's brightness curve.
int KXEffectsFaceEnhance(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                         const KXEffectsFaceShape& shape, float scale);

/// One eye of the eye filter, in render space: centre, corners, top, bottom and the brightness ellipse's axes.
struct KXEffectsEye {
    bool enabled = false;
    std::array<_KXPointF, 5> points {};
    _KXPointF horizontal {};
    _KXPointF vertical {};
};

struct KXEffectsEyeParams {
    std::array<KXEffectsEye, 2> eyes;
    float feather = 0;
    float irisInner = 0;
    float irisOuter = 0;
    float brightness = 0;
    float smoothness = 0.5f;
    float scale = 1;
};

/// Composites the eye regions: the image outside them, the iris source inside the iris and the eye-white source around
/// it, then brightens the eyes' surroundings. Each enabled eye's region is read from its one-plane mask over `rect`
/// (made by `KXEffectsMaskBezier` from the eye's corners, top and bottom); a disabled eye's mask isn't read.
int KXEffectsEyeEnhance(const __KXImage* image, const __KXImage* iris, const __KXImage* white, __KXImage* destination,
                        const _KXRect* rect, const KXEffectsEyeParams& params, std::array<const __KXImage*, 2> masks);

/// The mouth filter's mask: `points` left, right, upper top, upper bottom, lower top, lower bottom in render space.
struct KXEffectsMouthParams {
    std::array<_KXPointF, 6> points {};
    float feather = 0;
    bool mouthEnabled = false;
    bool forTeeth = false;
    bool mouthClosed = false;
    float scale = 1;
};

/// Writes the mask into every colour plane, and opaque alpha.
int KXEffectsMouthMask(__KXImage* destination, const _KXRect* rect, const KXEffectsMouthParams& params);

/// The skin pass of the portrait enhancer.
struct KXEffectsPortraitParams {
    _KXVec3F skinHSB {};
    float showSkin = 0;
    _KXVec4F tolerance {};
    std::array<float, 2> darkCircle {}; ///< Right, left.
    std::array<_KXPointF, 2> eyeCenter {};
    std::array<_KXPointF, 2> eyeDirection {};
    std::array<_KXPointF, 2> eyeNormal {};
    float browBrightness = 0;
    float browProtection = 0;
    float amount = 0;
    float scale = 1;
};

/// Blends the enhanced image into the input where a pixel is close to the skin colour, lightens dark circles, and
/// protects and darkens the brows. The brow masks and the blurred image may be null.
int KXEffectsPortraitEnhance(const __KXImage* input, const __KXImage* enhanced, const __KXImage* leftBrow,
                             const __KXImage* rightBrow, const __KXImage* blurred, __KXImage* destination,
                             const _KXRect* rect, const KXEffectsPortraitParams& params);

/// Hue, saturation and brightness, each 0 to 1, of an RGB colour.
_KXVec3F KXEffectsRGBToHSB(_KXVec3F rgb);
