// The double exposure's kernel; each blend mode's file defines DE_BLEND as a function of KXEffectsBlendModes.glsl and
// includes it. The texture is addressed from the pixel's place in the photo, through the same transform as on the
// CPU.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsBlendModes.glsl"
#include "Platform/Effects/KXEffectsTexture.glsl"
#include "Platform/Effects/KXEffectsDoubleExposure.glsl"

UNIFORMS {
    vec4 uToTexture;     // From the photo's coordinates to the texture's: a 2 by 2 matrix, row by row...
    vec2 uToTextureShift; // ...then the translation.
    vec4 uTextureRect;   // The texture's extent.
    vec4 uTextureTexels; // The part of it that its GPU texture holds.
    vec4 uDepthRect;
    vec4 uSubjectRect;
    vec3 uHSB;
    float uOpacity;
    float uDepthAdjustmentMasking;
    float uDepthAdjustmentBackground;
    float uExposure;
    bool uVisualizeDepth;
    bool uUseDepthMask;
    bool uUseSubjectMask;
    bool uInvertMask;
    bool uHasDepthMask;
    bool uHasSubjectMask;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uTextureImage;
INPUT(2) sampler2D uDepthMask;
INPUT(3) sampler2D uSubjectMask;
TEXCOORD(1) fPosition;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    float depth = uHasDepthMask ? texture(uDepthMask, (fPosition - uDepthRect.xy) / uDepthRect.zw).r : 1.0;
    float subject = uHasSubjectMask ? texture(uSubjectMask, (fPosition - uSubjectRect.xy) / uSubjectRect.zw).r : 1.0;
    float dMask = pow(max(depth, 0.0), uDepthAdjustmentMasking);
    float dBack = pow(max(depth, 0.0), uDepthAdjustmentBackground);
    if (uVisualizeDepth) {
        outPixel = vec4(dBack, dBack, dBack, 1.0);
        return;
    }
    float mask = deMask(dMask, subject, uUseDepthMask, uUseSubjectMask, uInvertMask);
    vec2 q = vec2(dot(uToTexture.xy, fPosition), dot(uToTexture.zw, fPosition)) + uToTextureShift;
    vec2 across = (q - uTextureRect.xy) / uTextureRect.zw;
    vec4 t = vec4(0.0);
    if (across.x >= 0.0 && across.x <= 1.0 && across.y >= 0.0 && across.y <= 1.0)
        t = texture(uTextureImage, (q - uTextureTexels.xy) / uTextureTexels.zw);
    vec4 photo = deExposedPhoto(p, dBack, uExposure);
    vec3 layer = textureHueSaturationBrightness(t.rgb, uHSB);
    outPixel = blendComposite(layer, t.a * min(mask, uOpacity), photo.rgb, photo.a, DE_BLEND(photo.rgb, layer));
}
