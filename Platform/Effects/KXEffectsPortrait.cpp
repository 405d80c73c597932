/*
 * Runs the portrait filters on the CPU: an entry point checks its arguments, works out what stays
 * constant for the call and passes a per-pixel lambda to KXEffectsMapPixels or KXEffectsMapColors.
 * Most of the colour and geometry formulas come from KXEffectsPortrait.glsl, compiled here as C++
 * on glm, so an edit there changes these results too. Filters with an optional region mask go
 * through mapWithMask, and those that depend on position through renderPosition. The mouth mask is
 * built by repeated in-place calls of KXEffectsMaskBezier, whose order matters. No state is kept
 * between calls.
 */
#include "Platform/Effects/KXEffectsPortrait.h"

#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/common.hpp>
#include <glm/exponential.hpp>
#include <glm/geometric.hpp>

namespace {

using glm::abs;
using glm::clamp;
using glm::dot;
using glm::fract;
using glm::length;
using glm::max;
using glm::min;
using glm::mix;
using glm::pow;
using glm::smoothstep;
using glm::sqrt;
using glm::step;
using glm::vec2;
using glm::vec3;
using glm::vec4;

// These macros and the using-declarations above let the shader source read as C++: an output
// parameter becomes a reference, and the built-in functions resolve to glm's. The include sits
// inside the unnamed namespace, so its functions stay local to this translation unit. A further
// built-in used in the shader needs its own using-declaration here.
#define KX_OUT(T) T&
#define KX_SHARED_INLINE inline
// The kernel's eye weights work out the region too; here it comes from the eye's mask.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "Platform/Effects/KXEffectsPortrait.glsl"
#pragma GCC diagnostic pop
#undef KX_SHARED_INLINE
#undef KX_OUT

vec2 toVec(_KXPointF p)
{
    return {p.x, p.y};
}

_KXPointF toPoint(vec2 p)
{
    return {p.x, p.y};
}

/// The render-space position of a destination pixel's centre.
vec2 renderPosition(glm::ivec2 place, float scale)
{
    // The half moves from the pixel's corner to its centre before scaling: at scale 2, pixel 3
    // lies at 3.5 / 2 = 1.75. The division is why the callers require a positive scale.
    return (vec2(place) + vec2(0.5f)) / scale;
}

/// Runs a function of (pixel, mask value) with the mask optional: none is full effect. The mask is read at each
/// pixel's place moved by `maskOffset`, in its plane `maskPlane`.
template <class Function>
int mapWithMask(const __KXImage* source, const __KXImage* extra, __KXImage* destination, const __KXImage* mask,
                _KXRect rect, const Function& function, _KXPoint maskOffset = {}, int maskPlane = 0)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    // Without a second image the source fills its slot, so the lambdas keep one signature whether
    // or not a feature needs blurred or sharpened input.
    const __KXImage* temp = extra ? extra : source;
    if (!mask)
        return KXEffectsMapPixels(
            destination, rect, nullptr, [&](KXPixel p, KXPixel t) { return function(p, t, 1.0f); }, source, temp);
    // Declared outside the branch because `mask` may point into it until the mapping below has
    // finished.
    KXImagePtr moved;
    if (maskOffset.x != 0 || maskOffset.y != 0) {
        KX_TRY(KXImageCreateCopy(mask, moved.out()));
        const _KXRect bounds = moved->bounds();
        // Reading the mask at place + offset equals shifting the mask by minus the offset: with an
        // offset of 10, the mask pixel at x = 110 moves to x = 100 and is read there. The shift is
        // made on a copy, so the caller's mask keeps its origin.
        moved->setOrigin({bounds.x - maskOffset.x, bounds.y - maskOffset.y});
        mask = moved.get();
    }
    return KXEffectsMapPixels(
        destination, rect, nullptr, [&](KXPixel p, KXPixel t, KXPixel m) { return function(p, t, m[maskPlane]); },
        source, temp, mask);
}

} // namespace

_KXVec3F KXEffectsRGBToHSB(_KXVec3F rgb)
{
    const vec3 hsb = RGB2HSB(vec3(rgb.x, rgb.y, rgb.z));
    return {hsb.x, hsb.y, hsb.z};
}

int KXEffectsEnhanceFeature(int feature, const __KXImage* source, const __KXImage* temp, __KXImage* destination,
                            const __KXImage* mask, const _KXRect* rect, float amount)
{
    // Feature 2 is refused because it takes three amounts instead of one; KXEffectsLipAdjustment
    // runs it.
    KX_REQUIRE(feature >= 0 && feature <= 6 && feature != 2, kKXErrBadParam);
    return mapWithMask(source, temp, destination, mask, *rect, [&](KXPixel p, KXPixel t, float m) {
        return KXPixel(featureEnhance(feature, vec3(p), vec3(t), m, amount, vec3(0.0f)), p.a);
    });
}

int KXEffectsLipAdjustment(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                           _KXPoint maskOffset, _KXVec3F amount, float outside)
{
    const vec3 hsb(amount.x, amount.y, amount.z);
    return mapWithMask(
        source, nullptr, destination, mask, *rect,
        [&](KXPixel p, KXPixel, float m) {
            // The mask value is remapped from 0..1 to outside..1: with `outside` 0.2, a mask of
            // 0.5 gives 0.6. Without a mask m is 1, so `outside` has no effect.
            return KXPixel(featureEnhance(2, vec3(p), vec3(p), mix(outside, 1.0f, m), 0.0f, hsb), p.a);
        },
        maskOffset);
}

int KXEffectsFillSkinColor(const __KXImage* source, __KXImage* destination, const _KXRect* rect, _KXVec3F color,
                           float amount)
{
    const vec3 c(color.x, color.y, color.z);
    // The luma and the lowest and highest channels depend on the target colour alone, so they are
    // worked out once here and not again for each pixel.
    const float luma0 = portraitLuma(c);
    const vec2 lohi(min(c.r, min(c.g, c.b)), max(c.r, max(c.g, c.b)));
    const vec2 invLohi(1.0f / (luma0 - lohi.x), 1.0f / (luma0 - lohi.y));
    return KXEffectsMapColors(source, destination, rect,
                              [&](vec3 rgb) { return portraitFillSkinColor(rgb, amount, c, luma0, lohi, invLohi); });
}

int KXEffectsReduceShine(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float amount)
{
    // Coefficients of the tone curve, constant term first. It gives 0.5 at 0.5 and 1 at 1, so it
    // joins the untouched tones without a step and keeps full white; between them it darkens, as
    // 0.75 becomes 1 - 1.5 + 1.125 = 0.625.
    const vec4 curve(1.0f, -2.0f, 2.0f, 0.0f);
    return KXEffectsMapColors(source, destination, rect,
                              [&](vec3 rgb) { return portraitReduceShine(rgb, amount, 0.5f, curve); });
}

int KXEffectsRemoveBlemishes(const __KXImage* source, const __KXImage* wide, const __KXImage* narrow,
                             __KXImage* destination, const _KXRect* rect, float amount)
{
    KX_REQUIRE(source && wide && narrow && destination, kKXErrBadParam);
    // Worked on the 16-bit scale, where the lumas carry 1 against a division by zero and a result is rounded to a
    // whole sample; a float destination keeps the fraction. A pixel no brighter than the wide blur changes, as the
    // kernel decides it.
    constexpr float kMax = 65535.0f;
    const bool whole = destination->depth() != 32;
    const auto luma = [](vec3 c) { return portraitLuma(c) + 1.0f; };
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](KXPixel pixel, KXPixel wideBlur, KXPixel narrowBlur) {
            const vec3 p = vec3(pixel) * kMax;
            const vec3 w = vec3(wideBlur) * kMax;
            const vec3 n = vec3(narrowBlur) * kMax;
            if (!(luma(w) >= luma(p)))
                return pixel;
            // The pixel's luma over the narrow blur's is its fine texture, which is then laid on
            // the wide blur. With amount 1, a pixel luma of 0.4 and a narrow luma of 0.5 give a
            // factor of about 0.8, so a wide channel of 0.6 comes out near 0.48. With amount 0 the
            // pixel's own colour remains.
            const float f = amount * luma(p) / luma(n);
            const vec3 v = p * (1.0f - amount) + w * f;
            return KXPixel((whole ? glm::trunc(v + 0.5f) : v) / kMax, pixel.a);
        },
        source, wide, narrow);
}

int KXEffectsRemoveEyeColor(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                            _KXPoint maskOffset, int maskPlane, float threshold, float brightness)
{
    return mapWithMask(
        source, nullptr, destination, mask, *rect,
        [&](KXPixel p, KXPixel, float m) {
            // With no mask m is 1 across the whole rect, so the threshold alone then decides which
            // pixels change.
            return KXPixel(portraitRemoveEyeColor(vec3(p), m, threshold, brightness), p.a);
        },
        maskOffset, maskPlane);
}

int KXEffectsDustAndScratchWithMedian(const __KXImage* source, __KXImage* destination, const __KXImage* median,
                                      const _KXRect* rect, float threshold)
{
    KX_REQUIRE(source && median && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](KXPixel p, KXPixel m) {
            const vec3 c(p);
            // `step` gives 1 from the threshold upward, so the choice is made separately for each
            // channel. With a threshold of 0.1, a channel of 0.5 against a median of 0.35 becomes
            // 0.35, while 0.5 against 0.45 stays. A threshold of 0 takes the median everywhere.
            return KXPixel(mix(c, vec3(m), step(vec3(threshold), abs(c - vec3(m)))), p.a);
        },
        source, median);
}

int KXEffectsMaskBezier(__KXImage* image, const _KXRect* rect, _KXPointF left, _KXPointF upper, _KXPointF right,
                        _KXPointF lower, float feather, float bias, int sign, float scale)
{
    KX_REQUIRE(image && scale > 0 && (sign == 1 || sign == -1), kKXErrBadParam);
    const vec2 l = toVec(left);
    const vec2 u = toVec(upper);
    const vec2 r = toVec(right);
    const vec2 d = toVec(lower);
    return KXEffectsMapPixels(
        image, *rect, nullptr,
        [&](glm::ivec2 place, KXPixel p) {
            const float v = float(sign) * portraitMaskBezier(renderPosition(place, scale), l, u, r, d, feather, bias);
            // The clamp follows every single call, so adding and removing regions can't be
            // reordered: removing from an empty mask leaves 0, and a later addition then fills the
            // area that was meant to be cut out.
            return KXPixel(clamp(vec3(p) + vec3(v), 0.0f, 1.0f), p.a);
        },
        image);
}

int KXEffectsSmoothSkin(const __KXImage* source, const __KXImage* median, __KXImage* destination, const _KXRect* rect,
                        float amount, float threshold)
{
    KX_REQUIRE(source && median && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](KXPixel p, KXPixel m) { return KXPixel(portraitSmoothSkin(vec3(p), vec3(m), amount, threshold), p.a); },
        source, median);
}

// Despite their names, the shader's Forward helpers make up the backward map. The order is left
// eye, right eye, face, and mapForward applies the opposite helpers in exactly the reverse order;
// a change to one must be mirrored in the other, or the two stop matching.
_KXPointF KXEffectsFaceShape::mapBackward(_KXPointF p) const
{
    const vec2 mid = (toVec(leftEye) + toVec(rightEye)) * 0.5f;
    vec2 q = portraitEyeForward(toVec(p), toVec(leftEye), leftEyeSize, eyeScale);
    q = portraitEyeForward(q, toVec(rightEye), rightEyeSize, eyeScale);
    return toPoint(portraitFaceForward(q, toVec(center), toVec(direction), toVec(normal), faceScale, slim, mid));
}

_KXPointF KXEffectsFaceShape::mapForward(_KXPointF p) const
{
    // The midpoint must be formed from the same unwarped eye centres as in mapBackward, since both
    // face helpers take it as a parameter.
    const vec2 mid = (toVec(leftEye) + toVec(rightEye)) * 0.5f;
    vec2 q = portraitFaceBackward(toVec(p), toVec(center), toVec(direction), toVec(normal), faceScale, slim, mid);
    q = portraitEyeBackward(q, toVec(rightEye), rightEyeSize, eyeScale);
    return toPoint(portraitEyeBackward(q, toVec(leftEye), leftEyeSize, eyeScale));
}

// Depends on the face's centre, axes and scale only; slimming and the eye settings don't move the
// light.
float KXEffectsFaceShape::fillWeight(_KXPointF p) const
{
    return portraitFaceValue(toVec(p), toVec(center), toVec(direction), toVec(normal), faceScale);
}

int KXEffectsFaceEnhance(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                         const KXEffectsFaceShape& shape, float scale)
{
    KX_REQUIRE(source && destination && scale > 0, kKXErrBadParam);
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    return KXEffectsMapPixels(destination, *rect, nullptr, [&](glm::ivec2 place) {
        const vec2 p = renderPosition(place, scale);
        // The weight is taken at the output position, not at the sampled one, so the light keeps
        // its place on the finished face while the warp moves the picture beneath it.
        const float w = shape.fillWeight(toPoint(p));
        // Multiplying by the scale returns from render space to source pixels. Where the map
        // changes nothing, pixel 3 at scale 2 goes 1.75 and back to 3.5, its own centre.
        const vec2 sampled = toVec(shape.mapBackward(toPoint(p))) * scale;
        const KXPixel colour = input.sample(sampled);
        return KXPixel(portraitBrightness3(vec3(colour), w * shape.fill), colour.a);
    });
}

int KXEffectsEyeEnhance(const __KXImage* image, const __KXImage* iris, const __KXImage* white, __KXImage* destination,
                        const _KXRect* rect, const KXEffectsEyeParams& params, std::array<const __KXImage*, 2> masks)
{
    KX_REQUIRE(image && iris && white && destination && params.scale > 0, kKXErrBadParam);
    // An enabled eye without a mask is an error, while a disabled one may pass null.
    for (size_t eye = 0; eye < masks.size(); ++eye)
        KX_REQUIRE(!params.eyes[eye].enabled || masks[eye], kKXErrBadParam);
    // A disabled eye's mask is never read; the image stands in for it so that every pass reads the same inputs.
    const __KXImage* leftMask = masks[0] ? masks[0] : image;
    const __KXImage* rightMask = masks[1] ? masks[1] : image;
    const bool wholeSamples = KXImageGetDepth(destination) != 32;
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](glm::ivec2 place, KXPixel base, KXPixel irisColour, KXPixel whiteColour, KXPixel left, KXPixel right) {
            const vec2 p = renderPosition(place, params.scale);
            const std::array<float, 2> regions {left.r, right.r};
            float skin = 1.0f;
            float irisWeight = 0.0f;
            float whiteWeight = 0.0f;
            float glow = 0.0f;
            for (size_t i = 0; i < params.eyes.size(); ++i) {
                const KXEffectsEye& eye = params.eyes[i];
                if (!eye.enabled)
                    continue;
                const auto& e = eye.points;
                // 0 within `irisInner` of the eye's centre and 1 beyond `irisOuter`: with radii 4
                // and 6, a distance of 5 gives 0.5. The inner radius has to be the smaller one.
                const float d = smoothstep(params.irisInner, params.irisOuter, length(p - toVec(e[0])));
                const vec2 q = p - (toVec(e[1]) + toVec(e[2])) * 0.5f;
                // The axes act as reciprocal radii: with a horizontal axis of length 0.1, a point
                // 10 units along it gives 1, the ellipse's edge.
                const float l = length(vec2(dot(q, toVec(eye.horizontal)), dot(q, toVec(eye.vertical))));
                // Falls from 1 at the ellipse's centre to 0 at its edge and beyond. With a
                // smoothness of 0.5, l = 0.25 gives a power of 0.5 and so a glow of 0.5. It isn't
                // multiplied by the mask, which is how the light reaches past the eye region.
                const float g = smoothstep(0.0f, 1.0f, 1.0f - pow(l, params.smoothness));
                const float v = regions[i];
                // What the skin loses is split between iris and white, so the three weights keep a
                // sum of 1: v = 0.8 and d = 0.25 give skin 0.2, iris 0.6 and white 0.2.
                skin -= v;
                irisWeight += v * (1.0f - d);
                whiteWeight += v * d;
                glow += g;
            }
            // On whole samples each step is rounded to a 16-bit sample, as the blend and then the brightness curve
            // are written; a float destination keeps the fractions.
            const auto whole
                = [&](auto value) { return wholeSamples ? glm::trunc(value * 65535.0f + 0.5f) / 65535.0f : value; };
            const KXPixel colour = whole(base * skin + irisColour * irisWeight + whiteColour * whiteWeight);
            if (params.brightness * glow == 0.0f)
                return colour;
            return KXPixel(whole(portraitBrightness3(vec3(colour), params.brightness * glow)), colour.a);
        },
        image, iris, white, leftMask, rightMask);
}

int KXEffectsMouthMask(__KXImage* destination, const _KXRect* rect, const KXEffectsMouthParams& params)
{
    KX_REQUIRE(destination && params.scale > 0, kKXErrBadParam);
    const auto& p = params.points;
    // KXEffectsMaskBezier adds to what the image already holds, so the rect has to be cleared
    // first. A disabled mouth, or a closed one when teeth are asked for, succeeds with this empty
    // mask.
    KX_TRY(KXEffectsMapPixels(destination, *rect, nullptr, [](glm::ivec2) { return KXPixel(0, 0, 0, 1); }));
    if (!params.mouthEnabled)
        return kKXNoError;
    // A closed mouth shows no teeth.
    if (params.forTeeth && params.mouthClosed)
        return kKXNoError;
    if (params.forTeeth)
        return KXEffectsMaskBezier(destination, rect, p[0], p[3], p[1], p[4], params.feather, 0.5f, 1, params.scale);
    // The lips are the area between the outer contours, with the opening between the inner
    // contours taken out afterwards. A closed mouth has no opening to remove.
    KX_TRY(KXEffectsMaskBezier(destination, rect, p[0], p[2], p[1], p[5], params.feather, 1.0f, 1, params.scale));
    if (params.mouthClosed)
        return kKXNoError;
    return KXEffectsMaskBezier(destination, rect, p[0], p[3], p[1], p[4], params.feather, 0.5f, -1, params.scale);
}

int KXEffectsPortraitEnhance(const __KXImage* input, const __KXImage* enhanced, const __KXImage* leftBrow,
                             const __KXImage* rightBrow, const __KXImage* blurred, __KXImage* destination,
                             const _KXRect* rect, const KXEffectsPortraitParams& params)
{
    KX_REQUIRE(input && enhanced && destination && params.scale > 0, kKXErrBadParam);
    // The brow steps need both masks and the blurred image; if one is missing, the others are
    // ignored.
    const bool hasBrows = leftBrow && rightBrow && blurred;
    const vec3 skin(params.skinHSB.x, params.skinHSB.y, params.skinHSB.z);
    const vec4 tolerance(params.tolerance.x, params.tolerance.y, params.tolerance.z, params.tolerance.w);
    const auto pass = [&](glm::ivec2 place, KXPixel in, KXPixel enh, float brows, KXPixel blur) {
        const vec3 org = vec3(in);
        const float w = portraitSkinWeight(org, skin, tolerance);
        // The skin weight comes from the input colour, not the enhanced one. `showSkin` darkens
        // what isn't skin: at 1, a pixel of weight 0.25 keeps a quarter of its brightness.
        vec3 out = mix(org, vec3(enh), w * params.amount) * (1.0f - params.showSkin * (1.0f - w));
        const vec2 pos = renderPosition(place, params.scale);
        float c = 0.0f;
        for (size_t eye = 0; eye < 2; ++eye)
            c += portraitDarkCircle(pos, toVec(params.eyeCenter[eye]), toVec(params.eyeDirection[eye]),
                                    toVec(params.eyeNormal[eye]), params.darkCircle[eye]);
        // Squaring holds back the faint outskirts and keeps the core: a sum of 0.1 becomes 0.02,
        // while 0.5 stays 0.5. Larger sums can pass 1, hence the cap on the next line.
        c = 2.0f * c * c;
        out = portraitBrightness3(out, min(c, 1.0f));
        // Runs after the skin and dark-circle steps so that it takes back both of them in the
        // brows.
        out = mix(out, org, brows * params.browProtection);
        // Compared with the untouched input, so the earlier steps don't affect it. A pixel at
        // least as bright as the blur gives 0 and is left out of the brow adjustment.
        const float darker = max(0.0f, portraitLuma(vec3(blur)) - portraitLuma(org));
        out = portraitBrightness3(out, darker * brows * params.browBrightness);
        return KXPixel(out, in.a);
    };
    // A brow weight of 0, with the input standing in for the blur, brings the amounts of both brow
    // steps to 0, so one lambda serves both cases.
    if (!hasBrows)
        return KXEffectsMapPixels(
            destination, *rect, nullptr,
            [&](glm::ivec2 place, KXPixel in, KXPixel enh) { return pass(place, in, enh, 0.0f, in); }, input, enhanced);
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](glm::ivec2 place, KXPixel in, KXPixel enh, KXPixel left, KXPixel right, KXPixel blur) {
            // The sum is capped where the two masks overlap: 0.7 and 0.6 count as 1, which keeps
            // the protection blend from overshooting the input.
            return pass(place, in, enh, min(1.0f, left.r + right.r), blur);
        },
        input, enhanced, leftBrow, rightBrow, blurred);
}
