#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

struct __KXProgress;

/// What the double exposure's kernel takes as uniforms.
struct KXEffectsDoubleExposureParams {
    /// From the photo's coordinates to the texture's.
    KXAffineTransform toTexture;
    /// The texture's extent: nothing is laid over the photo outside it.
    _KXRectF textureRect;
    KXBlendMode mode = kKXBlendModeNormal;
    float opacity = 1;
    _KXVec3F hsb;              ///< Hue, saturation and brightness of the texture.
    float depthMasking = 1;    ///< The exponent of the depth for masking.
    float depthBackground = 1; ///< The exponent of the depth for the exposure and the depth view.
    float exposure = 1;        ///< The factor at the far end.
    bool useDepth = false;
    bool useSubject = false;
    bool invert = false;
    bool visualizeDepth = false;
};

/// The double exposure's CPU twin: the placed, recoloured texture over the exposed photo in a blend mode, through
/// the subject or depth mask. A missing mask reads as 1 (near; all subject). Inputs are read clamped to their edges.
int KXEffectsDoubleExposure(const __KXImage* photo, const __KXImage* texture, const __KXImage* depth,
                            const __KXImage* subject, __KXImage* destination, _KXRect rect,
                            const KXEffectsDoubleExposureParams& params, __KXProgress* progress);
