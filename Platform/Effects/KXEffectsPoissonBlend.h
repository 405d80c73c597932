#pragma once

#include "Platform/Core/KXImage.h"

struct __KXProgress;

/// Blends a montage into its target over the hole of `holeMask` (first sample not 0) by a gradient-domain solve: inside
/// the hole the result has the montage's gradients and on the hole's edge it meets the target, so the colours of the
/// copied pieces slide into their surroundings. `labelMap` (one plane, 8 or 16 bits) says which copy each pixel came
/// from. Where each copy was taken (source pixel = pixel + shift) is read back from the montage: a copy's pixels hold
/// their sources' colours exactly, so its shift is one under which each of its pixels finds its own colour at its
/// source, a known pixel of the target unless the shift is none; of those, the shortest, and none only where no other
/// shift holds (where the hole still shows what a copy brings, none holds too, but gives its seams no gradient).
///
/// Between two pixels of one copy the guide is the montage's own gradient. A pair that crosses a seam, between two
/// labels or between the hole and the known part, would carry the jump between two copies, so its guide is the
/// gradient of the target at the pixels' sources under either side's shift (the known part's shift is none), the mean
/// of both where both sources are known pixels, and none where neither is: a copy whose source can't be found gives
/// none. The brightness and colour steps at the seams therefore spread over the hole, while a copy that continues its
/// surroundings comes back as it is.
///
/// - `iterationHundreds`: the budget of the conjugate-gradient solve, in hundreds of steps; it stops sooner once the
///   residual falls below a millionth of the right-hand side. 0 writes the montage as it is.
/// - `seamWidth` (0 to 8): the montage's gradients across a seam (between two labels, or between the hole and the known
///   part) and within that many pixels of one are weakened in steps, so that a jump at the seam spreads over the band.
///   0 keeps the guide above as it is.
/// - `threads`: the colour planes are solved at once on up to that many threads; 0 or less for every processor.
///
/// Target, montage, mask and label map have the same size; `output` has the target's parameters. Outside the hole
/// the output is the target, and planes beyond the third are the montage's. Returns kKXErrCancelled when the progress
/// object asks to stop.
int KXEffectsPoissonBlend(const __KXImage* target, const __KXImage* montage, const __KXImage* holeMask,
                          const __KXImage* labelMap, int iterationHundreds, int seamWidth, int threads,
                          __KXProgress* progress, __KXImage* output);
