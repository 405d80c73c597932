#pragma once

#include "Platform/Core/KXImage.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <vector>

// Blurs. Each writes `rect` of the destination and returns a status.

/// The weights of a Gaussian of deviation `sigma` as the GPU's passes apply it, from the centre out to `reach` pixels
/// on one side: the passes read texels in pairs with one bilinear sample at the pair's middle, so both texels of a
/// pair weigh what the middle does. They aren't normalised.
std::vector<float> KXEffectsGaussianWeights(float sigma, int reach);

/// The number of pixels that a blur of deviation `sigma` reaches on each side.
int KXEffectsGaussianReach(float sigma);

/// Blurs across, or with `vertical` down, with the Gaussian of `KXEffectsGaussianWeights`, as one pass of the GPU
/// does. Beyond its bounds the source repeats its edge, or with `clampToBorder` reads as `border`. With `gray`, the
/// luma is blurred and the result is grey. Alpha is the source's.
int KXEffectsGaussianBlurPass(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float sigma,
                              bool vertical, bool gray, bool clampToBorder = false, _KXVec4F border = {});

/// An edge-preserving blur as the GPU kernels draw it: each 2 x 2 block in the four quadrants around a pixel, out to
/// `radius`, weighs 1 - |difference| x 0.4 / `threshold` (at least 0), and the average is mixed in by `amount`. Beyond
/// its bounds the source repeats its edge. With `lumaWeights` the luma is blurred and the result is grey; without, each
/// colour channel on its own. Alpha is the source's. The source may be the destination.
int KXEffectsSurfaceBlur(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int radius,
                         float threshold, float amount, const glm::vec3* lumaWeights = nullptr);
/// The same, each pixel made from the source's pixels around the place `offset` from it, for CPU pixels that hold the
/// GPU's values divided by `scale`: differences are weighed against `threshold` as the GPU's values.
int KXEffectsSurfaceBlurWithOffsetAndScale(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                           int radius, float threshold, float amount, _KXPoint offset, float scale,
                                           const glm::vec3* lumaWeights = nullptr);

/// The first pass of the two-pass grey surface blur: the luma of `source` (weighed by `lumaWeights`), averaged across
/// its rows with pairs of pixels, each pair weighing by its difference from the luma at the centre; grey results.
/// Samples of 8, 16 or 32 bits in 3 or 4 planes; other images give `kKXErrBadFormat`.
int KXEffectsSurfaceBlurGrayFirstPass(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int radius,
                                      float threshold, glm::vec3 lumaWeights);

/// The second pass: the first pass's grey averaged down the columns with pairs of pixels, each pair weighing by its
/// difference from the luma of `image` at the centre, then mixed into that luma by `amount`. Alpha is the image's. The
/// formats of the first pass; others give `kKXErrBadFormat`.
int KXEffectsSurfaceBlurGraySecondPass(const __KXImage* image, const __KXImage* firstPass, __KXImage* destination,
                                       const _KXRect* rect, int radius, float tolerance, float amount,
                                       glm::vec3 lumaWeights);

/// A box blur's radius in pixels: `radius` times `scaleFactor`, rounded half away from zero.
unsigned KXEffectsBoxBlurRadius(int radius, float scaleFactor);

/// The mean of the pixels at offsets `left` ... `right` across and `top` ... `bottom` down, alpha included. Beyond
/// its bounds the source repeats its edge.
int KXEffectsBoxBlurInt(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                        int left, int right, int top, int bottom);

/// The mean of the pixels up to `amount` pixels away across and down, alpha included, as `KXEffectsBoxBlurInt` over
/// -`amount` ... `amount` gives it, in two passes of running sums, so a wide box costs little more than a narrow one.
/// Beyond its bounds the source repeats its edge. The source mustn't be the destination.
int KXEffectsBoxBlur(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int amount,
                     __KXProgress* progress = nullptr);

/// How far the corrected Gaussian of deviation `sigma` reaches on each side: ceil(3 sigma).
int KXEffectsCorrectedGaussianReach(float sigma);

/// The weights of the corrected Gaussian from the centre out: what a Gaussian of deviation `sigma` integrates to over
/// each pixel's width, with the error function approximated as Abramowitz and Stegun's formula 7.1.27 does, as the
/// kernel does. They are negative and unnormalised; only their products count.
std::vector<float> KXEffectsCorrectedGaussianWeights(float sigma);

/// The two-dimensional corrected Gaussian blur of deviation `sigma`. Beyond its bounds the source repeats its edge.
/// Alpha is the source's.
int KXEffectsGaussianBlurTrue(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                              __KXProgress* progress, float sigma);

/// A Gaussian blur that reaches `radius` pixels on each side: the corrected Gaussian of `KXEffectsGaussianBlurTrue`
/// with a deviation of a third of the radius. A radius of zero or less copies the rectangle. Alpha is the source's.
int KXEffectsGaussianBlur(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float radius,
                          __KXProgress* progress = nullptr);

/// How a motion blur samples: `count` steps of `step` pixels on each side of the pixel.
struct KXMotionBlurSteps {
    int count = 0;
    glm::vec2 step {0};
};

/// The steps of a motion blur `length` pixels long at `angle` degrees (y grows downward), at a quality of steps per
/// pixel of half the length.
KXMotionBlurSteps KXEffectsMotionBlurSteps(float length, float angle, float quality);

/// Mixes each pixel by `amount` towards the mean of the samples of `KXEffectsMotionBlurSteps` along the line through
/// it, interpolated, beyond the bounds repeating the edge. The mask, which may be null, weighs the samples and the mix
/// by its red channel. The sum is divided by its alpha. Alpha is the source's.
int KXEffectsMotionBlurWithQuality(const __KXImage* source, __KXImage* destination, const __KXImage* mask,
                                   const _KXRect* rect, __KXProgress* progress, float length, float angle, float amount,
                                   float quality);

/// The jitter seed of the radial blur at a pixel: odd, from a hash of its place.
int32_t KXEffectsRadialBlurSeed(int x, int y);

/// Mixes each pixel by `amount` towards the mean of `steps` samples on the ray from (`centerX`, `centerY`) through it,
/// at scalings of its offset from 1 - `zooming` to 1 + `zooming`, each jittered within its share. Samples are
/// interpolated and beyond the bounds repeat the edge. The mask, which may be null, weighs the samples and the mix by
/// its red channel. The sum is divided by its alpha. Alpha is the source's.
int KXEffectsRadialBlur(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                        __KXProgress* progress, float zooming, int steps, float centerX, float centerY, float amount);
