#version 450
// The antique pass: brightness, saturation, haze and a split tone.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsCrossProcess.glsl"
#include "Platform/Effects/KXEffectsAntique.glsl"

UNIFORMS {
    vec3 shadowColor;
    vec3 hiliteColor;
    float brightness;
    float saturation;
    float haze;
    float shadowAmount;
    float hiliteAmount;
    float balance;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    outPixel = vec4(antiqueLook(c.rgb, brightness, saturation, haze, shadowColor, hiliteColor, shadowAmount,
                                hiliteAmount, balance),
                    c.a);
}
