#version 450
// Saturation, then three tone curves from the curve texture, mixed in by the amount.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsCrossProcess.glsl"

UNIFORMS {
    float uSaturation;
    float uAmount;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uCurves;

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    vec3 saturated = lookSaturation(c.rgb, uSaturation);
    vec3 curved = vec3(texture(uCurves, vec2(saturated.r, 0.0)).r, texture(uCurves, vec2(saturated.g, 0.0)).g,
                       texture(uCurves, vec2(saturated.b, 0.0)).b);
    outPixel = vec4(mix(saturated, curved, uAmount), c.a);
}
