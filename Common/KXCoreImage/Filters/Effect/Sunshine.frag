#version 450
// The sunshine pass: fade, warmth and saturation.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsCrossProcess.glsl"
#include "Platform/Effects/KXEffectsAntique.glsl"

UNIFORMS {
    float uWarmth;
    float uSaturation;
    float uFade;
    float uSlope;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    outPixel = vec4(sunshinePass(p.rgb, uWarmth, uSaturation, uFade, uSlope), p.a);
}
