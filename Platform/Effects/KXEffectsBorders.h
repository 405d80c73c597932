#pragma once

#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsDriver.h"

/// Where a border picture and its photo land on the output, and how the border is coloured and blended.
struct KXEffectsBordersParams {
    KXAffineTransform outputToFrame; ///< Takes an output position into the coordinates of the framed rectangle.
    _KXRectF frame;                  ///< The framed rectangle (the image, or the cropped canvas).
    _KXMatrix2x2F trans;             ///< Turns, flips and scales a position about the frame's centre onto the picture.
    _KXRectF pictureExtent;          ///< The border picture's extent.
    _KXPointF photoCenter;           ///< The photo shrinks about it by `photoScale`.
    float photoScale = 1;
    float opacity = 1;
    _KXVec3F hsb;
    _KXVec3F colorizeColor;
    float colorizeAmount = 0;
    bool invert = false;
    int mode = 0; ///< The index of the blend mode, as the kernels number them.
};

/// The twin of the borders kernels: the border picture, recoloured, blended over the photo, each sampled at the
/// pixel's centre with what lies outside them transparent.
int KXEffectsBorders(const __KXImage* photo, const __KXImage* picture, __KXImage* destination, const _KXRect* rect,
                     const KXEffectsBordersParams& params, __KXProgress* progress = nullptr);
