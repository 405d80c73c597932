#pragma once

#include "Platform/Core/KXImage.h"

struct __KXProgress;

/// Fills the hole of `mask` (first plane not 0; the mask's bounds are in the image's coordinates, and it reads 0
/// outside them) with the smooth membrane that meets the known pixels around it (the discrete Laplace equation, solved
/// colour plane by colour plane at float precision). With `applyGamma` the planes are filled raised to the power 1/3
/// and the result raised to 3 again, so that dark and bright parts weigh alike. `out` gets a new image of the image's
/// parameters and bounds; alpha is kept. Returns kKXErrCancelled when the progress object asks to stop before the work
/// begins.
int KXEffectsInpaintChroma(const __KXImage* image, const __KXImage* mask, bool applyGamma, __KXImage** out,
                           __KXProgress* progress);
