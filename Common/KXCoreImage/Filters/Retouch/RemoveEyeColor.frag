#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    float uThreshold;
    float uBrightness;
    float uHasMask;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uMaskImage;
TEXCOORD(1) fMaskCoord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    float m = mix(1.0, texture(uMaskImage, fMaskCoord).r, uHasMask);
    outPixel = vec4(portraitRemoveEyeColor(p.rgb, m, uThreshold, uBrightness), p.a);
}
