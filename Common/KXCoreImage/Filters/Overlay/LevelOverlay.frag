#version 450
// The level tool's straighten line and its end rings. Positions are in the parent layer's local pixels.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

TEXCOORD(1) fPosition;

UNIFORMS
{
    float uDevicePixelRatio;
    vec2 uDrawOffset;
    float uShowStraightenTool;
    vec2 uStraightenStartPt;
    vec2 uStraightenEndPt;
};
INPUT(0) sampler2D uInputImage;

// Soft-edged, its ends cut square; the result is opaque. Equal end points draw nothing.
vec4 DrawLineSmooth(vec2 pos, vec4 pixel, vec2 p, vec2 q, float width, vec4 color)
{
    vec2 r = q - p;
    float s = dot(pos - p, r) / max(dot(r, r), 1e-12);
    vec2 t = p + s * r;
    float d = length(pos - t);
    if (sign(t.x - p.x) == sign(t.x - q.x) && sign(t.y - p.y) == sign(t.y - q.y))
        d = 10000000.0;
    vec4 result = mix(pixel, mix(pixel, color, color.a), clamp(width - d, 0.0, 1.0));
    return vec4(result.rgb, 1.0);
}

vec4 FrameCircle(vec2 pos, vec4 pixel, vec2 center, float radius, float width, vec4 color)
{
    float d = abs(length(pos - center) - radius);
    vec4 result = mix(pixel, mix(pixel, color, color.a), clamp(width - d, 0.0, 1.0));
    return vec4(result.rgb, 1.0);
}

void main()
{
    float dpr = uDevicePixelRatio;
    vec4 grey = vec4(0.8, 0.8, 0.8, 1.0);
    vec2 pos = fPosition + uDrawOffset;
    float k = uShowStraightenTool;
    vec4 o = texture(uInputImage, fTexCoord);
    o = mix(o, DrawLineSmooth(pos, o, uStraightenStartPt, uStraightenEndPt, 1.0 * dpr, grey), k);
    o = mix(o, FrameCircle(pos, o, uStraightenStartPt, 5.0 * dpr, 1.0 * dpr, grey), k);
    o = mix(o, FrameCircle(pos, o, uStraightenEndPt, 5.0 * dpr, 1.0 * dpr, grey), k);
    outPixel = o;
}
