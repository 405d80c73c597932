#version 450
// The bleach bypass pass: midtone contrast, brightness and saturation.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsCrossProcess.glsl"
#include "Platform/Effects/KXEffectsAntique.glsl"

UNIFORMS {
    float u_contrast;
    float u_brightness;
    float u_saturation;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    outPixel = vec4(bleachBypassPass(c.rgb, u_contrast, u_brightness, u_saturation), c.a);
}
