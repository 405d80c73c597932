#pragma once

#include "Platform/Core/KXImage.h"

struct __KXProgress;

/// Blends a montage into its target over the hole of `holeMask` (first sample not 0) by a gradient-domain solve: inside
/// the hole the result has the montage's gradients and on the hole's edge it meets the target, so the colours of the
/// copied pieces slide into their surroundings. `labelMap` (one plane, 8 or 16 bits) says which copy each pixel came
/// from; the seams between copies can be smoothed as well.
///
/// - `iterationHundreds`: the budget of the conjugate-gradient solve, in hundreds of steps; it stops sooner once the
///   residual falls below a millionth of the right-hand side. 0 writes the montage as it is.
/// - `seamWidth` (0 to 8): the montage's gradients across a seam (between two labels, or between the hole and the known
///   part) and within that many pixels of one are weakened in steps, so that a jump at the seam spreads over the band.
///   0 keeps every gradient, which leaves a montage that agrees with the target outside the hole as it is.
/// - `threads`: the colour planes are solved at once on up to that many threads; 0 or less for every processor.
///
/// Target, montage, mask and label map have the same size; `output` has the target's parameters. Outside the hole
/// the output is the target, and planes beyond the third are the montage's. Returns kKXErrCancelled when the progress
/// object asks to stop.
int KXEffectsPoissonBlend(const __KXImage* target, const __KXImage* montage, const __KXImage* holeMask,
                          const __KXImage* labelMap, int iterationHundreds, int seamWidth, int threads,
                          __KXProgress* progress, __KXImage* output);
