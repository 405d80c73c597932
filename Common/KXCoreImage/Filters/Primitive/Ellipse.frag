#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec4 uBoundsRect;
    float uFillEnabled;
    vec4 uFillColor;
    float uStrokeEnabled;
    float uStrokeWidth;
    vec4 uStrokeColor;
};
INPUT(0) sampler2D uInputImage;
layout(location = 1) in vec2 fPosition;

void main()
{
    vec2 center = uBoundsRect.xy + uBoundsRect.zw * 0.5;
    vec2 radii = uBoundsRect.zw * 0.5;
    vec2 outer = (fPosition - center) / radii;
    vec2 inner = (fPosition - center) / (radii - vec2(uStrokeWidth));
    float v = dot(outer, outer);
    float w = dot(inner, inner);

    vec4 p = texture(uInputImage, fTexCoord);
    vec4 filled = v <= 1.0 ? mix(p, uFillColor, uFillColor.a) : p;
    filled.a = 1.0;
    p = mix(p, filled, uFillEnabled);
    vec4 stroked = v <= 1.0 && w > 1.0 ? mix(p, uStrokeColor, uStrokeColor.a) : p;
    stroked.a = 1.0;
    outPixel = mix(p, stroked, uStrokeEnabled);
}
