// The double exposure's kernel; each blend mode's file defines DE_BLEND as a function of KXEffectsBlendModes.glsl and
// includes it. DoubleExposure.vert places the texture; outside it nothing is laid over the photo.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsBlendModes.glsl"
#include "Platform/Effects/KXEffectsTexture.glsl"
#include "Platform/Effects/KXEffectsDoubleExposure.glsl"

UNIFORMS {
    float uOpacity;
    vec3 uHSB;
    bool uVisualizeDepth;
    float uDepthAdjustmentMasking;
    float uDepthAdjustmentBackground;
    bool uUseDepthMask;
    bool uUseSubjectMask;
    bool uInvertMask;
    float uExposure;
    // A mask that isn't there reads 1, where the photo that stands in for it would let only part of the texture in.
    bool uHasDepthMask;
    bool uHasSubjectMask;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uTextureImage;
INPUT(2) sampler2D uDepthMask;
INPUT(3) sampler2D uSubjectMask;
TEXCOORD(1) fTextureCoord;
TEXCOORD(2) fTexCoordDepth;
TEXCOORD(3) fTexCoordSubject;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    float subject = uHasSubjectMask ? texture(uSubjectMask, fTexCoordSubject).r : 1.0;
    float depth = uHasDepthMask ? texture(uDepthMask, fTexCoordDepth).r : 1.0;
    float dMask = pow(max(depth, 0.0), uDepthAdjustmentMasking);
    float dBack = pow(max(depth, 0.0), uDepthAdjustmentBackground);
    if (uVisualizeDepth) {
        outPixel = vec4(dBack, dBack, dBack, 1.0);
        return;
    }
    float mask = deMask(dMask, subject, uUseDepthMask, uUseSubjectMask, uInvertMask);
    vec4 t = vec4(0.0);
    if (fTextureCoord.x >= 0.0 && fTextureCoord.x <= 1.0 && fTextureCoord.y >= 0.0 && fTextureCoord.y <= 1.0)
        t = texture(uTextureImage, fTextureCoord);
    vec4 photo = deExposedPhoto(p, dBack, uExposure);
    vec3 layer = textureHueSaturationBrightness(t.rgb, uHSB);
    outPixel = blendComposite(layer, t.a * min(mask, uOpacity), photo.rgb, photo.a, DE_BLEND(photo.rgb, layer));
}
