#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Primitive/Shapes.glsl"

UNIFORMS {
    vec4 uDrawRect;
    float uFillEnabled;
    vec4 uFillColor;
    float uStrokeEnabled;
    float uStrokeWidth;
    vec4 uStrokeColor;
};
INPUT(0) sampler2D uInputImage;
layout(location = 1) in vec2 fPixelCoord;

// Whether p lies within half the stroke of the segment from a to b, which stops at its ends.
bool onLine(vec2 p, vec2 a, vec2 b)
{
    vec2 ab = b - a;
    vec2 t = a + dot(p - a, ab) / dot(ab, ab) * ab;
    float d = all(equal(sign(t - a), sign(t - b))) ? 10000000.0 : length(p - t);
    return d <= 0.5 * uStrokeWidth;
}

void main()
{
    vec2 p = fPixelCoord;
    vec2 p0 = uDrawRect.xy;
    vec2 p1 = uDrawRect.xy + uDrawRect.zw;
    vec4 pixel = texture(uInputImage, fTexCoord);
    bool inside = (p0.x - p.x) * (p1.x - p.x) <= 0.0 && (p0.y - p.y) * (p1.y - p.y) <= 0.0;
    pixel = mix(pixel, blendOver(pixel, uFillColor, inside), uFillEnabled);

    vec4 framed = pixel;
    framed = blendOver(framed, uStrokeColor, onLine(p, p0, vec2(p1.x, p0.y)));
    framed = blendOver(framed, uStrokeColor, onLine(p, vec2(p1.x, p0.y), p1));
    framed = blendOver(framed, uStrokeColor, onLine(p, p1, vec2(p0.x, p1.y)));
    framed = blendOver(framed, uStrokeColor, onLine(p, vec2(p0.x, p1.y), p0));
    outPixel = mix(pixel, framed, uStrokeEnabled);
}
