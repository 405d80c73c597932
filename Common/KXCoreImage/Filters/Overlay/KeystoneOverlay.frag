#version 450
// The keystone tool: rings at the four corners and white edges between them with a translucent dark line inside.
// Positions are in the parent layer's local pixels.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

TEXCOORD(1) fPosition;

UNIFORMS
{
    float uDevicePixelRatio;
    vec2 uDrawOffset;
    float uShowTool;
    vec2 uShowEdge;
    vec2 uTopLeftPt;
    vec2 uTopRightPt;
    vec2 uBottomLeftPt;
    vec2 uBottomRightPt;
};
INPUT(0) sampler2D uInputImage;

// Soft-edged, its ends cut square; the result is opaque.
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

vec4 Edge(vec2 P, vec4 o, vec2 a, vec2 b, vec2 offset, float e, float W, vec4 white, vec4 shadow)
{
    o = mix(o, DrawLineSmooth(P, o, a, b, W, white), e);
    return mix(o, DrawLineSmooth(P, o, a + offset, b + offset, 0.5 * W, shadow), e);
}

void main()
{
    float W = 1.0 * uDevicePixelRatio, R = 5.0 * uDevicePixelRatio;
    vec4 white = vec4(1.0), shadow = vec4(0.0, 0.0, 0.0, 0.6);
    vec2 P = fPosition + uDrawOffset;
    vec4 o = texture(uInputImage, fTexCoord);
    float h = uShowTool * uShowEdge.y, v = uShowTool * uShowEdge.x;
    o = Edge(P, o, uTopLeftPt + vec2(R, 0.0), uTopRightPt - vec2(R, 0.0), vec2(0.0, W), h, W, white, shadow);
    o = Edge(P, o, uTopLeftPt + vec2(0.0, R), uBottomLeftPt - vec2(0.0, R), vec2(W, 0.0), v, W, white, shadow);
    o = Edge(P, o, uTopRightPt + vec2(0.0, R), uBottomRightPt - vec2(0.0, R), vec2(-W, 0.0), v, W, white, shadow);
    o = Edge(P, o, uBottomLeftPt + vec2(R, 0.0), uBottomRightPt - vec2(R, 0.0), vec2(0.0, -W), h, W, white, shadow);
    vec2 corners[4] = vec2[4](uTopLeftPt, uTopRightPt, uBottomLeftPt, uBottomRightPt);
    for (int i = 0; i < 4; ++i) {
        o = mix(o, FrameCircle(P, o, corners[i], R - 1.0, W, shadow), uShowTool);
        o = mix(o, FrameCircle(P, o, corners[i], R, W, white), uShowTool);
    }
    outPixel = o;
}
