#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"

/// The blend modes of the sky's composite, as its kernels number them.
enum KXEffectsSkyBlend : int {
    kKXEffectsSkyBlendNormal = 0,
    kKXEffectsSkyBlendMultiply = 1,
    kKXEffectsSkyBlendScreen = 2,
    kKXEffectsSkyBlendSoftLight = 3,
    kKXEffectsSkyBlendLighten = 4,
    kKXEffectsSkyBlendDarken = 5,
    kKXEffectsSkyBlendOverlay = 6,
    kKXEffectsSkyBlendHardLight = 7,
};

/// What the sky replacement's kernel takes as uniforms. Places are in the photo's coordinates.
struct KXEffectsSkyParams {
    KXEffectsSkyBlend mode = kKXEffectsSkyBlendNormal;
    /// From the photo's coordinates to the texture's: (p - textureShift) * textureScale.
    _KXPointF textureScale {1, 1};
    _KXPointF textureShift;
    /// The texture's extent, over which its edges fade.
    _KXRectF skyRect;
    float opacity = 1;
    _KXVec3F hsb;       ///< Warmth, haze and brightness of the texture.
    float horizon = 0;  ///< The height of the horizon line.
    float distance = 1; ///< How far below the line the lighting fades out; positive.
    float featherHeight = 0.001f;
    float featherTopOnly = 0;
    _KXVec3F lightingColor;
    float lightingMode = 0; ///< 0 multiplies, 1 screens.
    float lightingAmount = 0;
    float lightingEdges = 0;
    float lightingEdgesStrength = 2;
};

/// The mean red, green and blue over the image's bounds; zero for an empty or missing image.
int KXEffectsGetAvgColor(const __KXImage* image, _KXRect rect, _KXVec3F& average);
