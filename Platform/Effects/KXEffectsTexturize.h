#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

struct __KXProgress;

/// What the texturizer's kernel takes as uniforms.
struct KXEffectsTexturizeParams {
    /// From the photo's coordinates to the texture's. The texture's edge repeats beyond it.
    KXAffineTransform toTexture;
    KXBlendMode mode = kKXBlendModeSoftLight;
    float opacity = 1;
    _KXVec3F hsb; ///< Hue, saturation and brightness of the texture.
    _KXVec3F colorizeColor {1, 0, 0};
    float colorizeAmount = 0;
    bool invert = false;
    /// The texture counts as opaque.
    bool fill = false;
};

/// Where a texture lies to fill `rect` without distortion, as the texture effects place it: from the coordinates of
/// `texture` (its extent) to the photo's. The texture is turned by `degrees` in quarter turns (with `autoRotate`, one
/// more when it and the rectangle lie in different orientations), mirrored, and scaled by the scales about the
/// rectangle's centre (the larger of the two counts): at a scale of 1 or more it covers the rectangle, its surplus cut
/// evenly on both sides, and below 1 it shrinks from that fit, as the kernels' cover fit does.
/// `fill` is kept for callers that pass it and changes nothing. A rectangle or texture without area gives the
/// identity.
KXAffineTransform KXEffectsFillTextureCreateTransformF(_KXRectF texture, _KXRectF rect, bool flipHorizontal,
                                                       bool flipVertical, int degrees, float scaleX, float scaleY,
                                                       bool fill, bool autoRotate);

/// The texturizer's CPU twin: the placed, recoloured texture blended over the photo at an opacity. The texture is
/// read clamped to its edges, as the kernel's sampler reads it.
int KXEffectsTexturize(const __KXImage* photo, const __KXImage* texture, __KXImage* destination, const _KXRect* rect,
                       const KXEffectsTexturizeParams& params, __KXProgress* progress);
