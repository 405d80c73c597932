#pragma once

#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsDriver.h"

/// What shapes a vignette, in pixels of the image at the render scale.
struct KXEffectsVignetteParams {
    _KXRectF fitRect;              ///< The rectangle the vignette is fitted to.
    KXAffineTransform toFitFrame;  ///< Takes a pixel into the fit rectangle's unrotated frame.
    _KXPointF center {0.5f, 0.5f}; ///< Normalised to the fit rectangle.
    float brightness = 0;          ///< Negative darkens towards black, positive lightens towards white.
    float midpoint = 0.5f;
    float feather = 0.5f;
    float roundness = 0;
    int mode = 1; ///< 0 none, 1 normal, 2 overlay, 3 soft light.
    float highlights = 0;
};

/// The twin of the vignette kernels, each pixel measured at its centre; alpha stays.
int KXEffectsVignette(const __KXImage* source, __KXImage* destination, _KXRect rect,
                      const KXEffectsVignetteParams& params, __KXProgress* progress = nullptr);
