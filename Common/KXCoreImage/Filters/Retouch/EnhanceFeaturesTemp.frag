#version 450
// Teeth whitening, eye whitening and eye clarity, from a blurred or sharpened copy, inside an optional region mask.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    float uHasMask;
    float uAmount;
    int uFeature;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uTempImage;
INPUT(2) sampler2D uMaskImage;
TEXCOORD(1) fTempCoord;
TEXCOORD(2) fMaskCoord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 t = texture(uTempImage, fTempCoord).rgb;
    float m = mix(1.0, texture(uMaskImage, fMaskCoord).r, uHasMask);
    outPixel = vec4(featureEnhance(uFeature, p.rgb, t, m, uAmount, vec3(0.0)), p.a);
}
