#version 450
// Lip vibrance, lip brightness, lip hue and eye vibrance inside an optional region mask.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    float uHasMask;
    float uAmount;
    int uFeature;
    vec3 uHSB;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uMaskImage;
TEXCOORD(1) fMaskCoord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    float m = mix(1.0, texture(uMaskImage, fMaskCoord).r, uHasMask);
    outPixel = vec4(featureEnhance(uFeature, p.rgb, p.rgb, m, uAmount, uHSB), p.a);
}
