#version 450
// Averages jittered samples along the pixel's path away from the centre, weighted by their alpha and the mask, and
// mixes the average in by the amount. Positions are fractions of the whole input, turned into each input's texture.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsRadialZoomBlur.glsl"

UNIFORMS {
    float uHasMask;
    int uSteps;
    vec2 uZoom;
    float uAmount;
    vec2 uCenter;
    vec4 uLayout;
    vec4 uImageTexture;
    vec4 uMaskTexture;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uMaskImage;
layout(location = 1) in vec2 fPosition;

vec2 inTexture(vec2 place, vec4 texture)
{
    return (uLayout.xy + place * uLayout.zw - texture.xy) / texture.zw;
}

void main()
{
    vec2 place = (fPosition - uLayout.xy) / uLayout.zw;
    vec2 offset = place - uCenter;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < uSteps; ++i) {
        float jitter = radialZoomJitter(place, float(i));
        vec2 uv = radialZoomSample(uCenter, offset, float(i), jitter, float(uSteps), uZoom);
        float w = mix(1.0, texture(uMaskImage, inTexture(uv, uMaskTexture)).r, uHasMask);
        sum += texture(uInputImage, inTexture(uv, uImageTexture)) * w;
    }
    vec4 p = texture(uInputImage, inTexture(place, uImageTexture));
    float w0 = mix(1.0, texture(uMaskImage, inTexture(place, uMaskTexture)).r, uHasMask);
    vec3 average = sum.rgb / (sum.a + 0.001);
    outPixel = vec4(mix(p.rgb, average, uAmount * w0), p.a);
}
