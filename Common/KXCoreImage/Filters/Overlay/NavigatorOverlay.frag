#version 450
// The navigator's double frame: a white rule on the rectangle and a translucent black one just inside it.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

TEXCOORD(1) fPosition;

UNIFORMS
{
    float uDevicePixelRatio;
    vec4 uROIRect;
};
INPUT(0) sampler2D uInputImage;

vec4 DrawLine(vec2 pos, vec4 pixel, vec2 p, vec2 q, float width, vec4 color)
{
    vec2 r = q - p;
    float s = dot(pos - p, r) / max(dot(r, r), 1e-12);
    vec2 t = p + s * r;
    float d = length(pos - t);
    if (sign(t.x - p.x) == sign(t.x - q.x) && sign(t.y - p.y) == sign(t.y - q.y))
        d = 10000000.0;
    float c = d <= 0.5 * width ? 1.0 : 0.0;
    return mix(pixel, mix(pixel, color, color.a), c);
}

vec4 FrameRect(vec2 pos, vec4 pixel, vec4 r, float width, vec4 color)
{
    pixel = DrawLine(pos, pixel, r.xy, vec2(r.x + r.z, r.y), width, color);
    pixel = DrawLine(pos, pixel, vec2(r.x + r.z, r.y), vec2(r.x + r.z, r.y + r.w), width, color);
    pixel = DrawLine(pos, pixel, vec2(r.x + r.z, r.y + r.w), vec2(r.x, r.y + r.w), width, color);
    return DrawLine(pos, pixel, vec2(r.x, r.y + r.w), r.xy, width, color);
}

void main()
{
    vec2 pos = vec2(floor(fPosition.x), ceil(fPosition.y));
    float lw = 1.0 * uDevicePixelRatio;
    vec4 inner = vec4(uROIRect.x + lw, uROIRect.y + lw, uROIRect.z - 2.0 * lw, uROIRect.w - 2.0 * lw);
    vec4 pixel = texture(uInputImage, fTexCoord);
    pixel = FrameRect(pos, pixel, uROIRect, lw, vec4(1.0, 1.0, 1.0, 1.0));
    outPixel = FrameRect(pos, pixel, inner, lw, vec4(0.0, 0.0, 0.0, 0.8));
}
