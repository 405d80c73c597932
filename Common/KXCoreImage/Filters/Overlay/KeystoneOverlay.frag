#version 450
<<<<<<< HEAD
// The keystone tool: rings at the four corners and white edges between them with a translucent dark line inside.
// Positions are in the parent layer's local pixels.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

=======
// The keystone tool: the edges between the corner rings, white with a thinner translucent dark line one width inside,
// and a white ring with a dark one inside it at each corner.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

INPUT(0) sampler2D uInputImage;
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)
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
<<<<<<< HEAD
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
=======

vec4 edge(vec2 p, vec4 pixel, vec2 a, vec2 b, vec2 shadowOffset, float weight, float w)
{
    vec4 white = vec4(1.0);
    vec4 shadow = vec4(0.0, 0.0, 0.0, 0.6);
    pixel = mix(pixel, DrawLineSmoothAlpha1(p, pixel, a, b, w, white), weight);
    return mix(pixel, DrawLineSmoothAlpha1(p, pixel, a + shadowOffset, b + shadowOffset, 0.5 * w, shadow), weight);
}

vec4 ring(vec2 p, vec4 pixel, vec2 corner, float R, float w)
{
    pixel = mix(pixel, FrameCircleAlpha1(p, pixel, corner, R - 1.0, w, vec4(0.0, 0.0, 0.0, 0.6)), uShowTool);
    return mix(pixel, FrameCircleAlpha1(p, pixel, corner, R, w, vec4(1.0)), uShowTool);
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)
}

void main()
{
<<<<<<< HEAD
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
=======
    float W = uDevicePixelRatio;
    float R = 5.0 * uDevicePixelRatio;
    vec2 P = overlayPixelCentre(fPosition) + uDrawOffset;
    vec4 out0 = texture(uInputImage, fTexCoord);
    float horizontal = uShowTool * uShowEdge.y;
    float vertical = uShowTool * uShowEdge.x;
    out0 = edge(P, out0, uTopLeftPt + vec2(R, 0.0), uTopRightPt - vec2(R, 0.0), vec2(0.0, W), horizontal, W);
    out0 = edge(P, out0, uTopLeftPt + vec2(0.0, R), uBottomLeftPt - vec2(0.0, R), vec2(W, 0.0), vertical, W);
    out0 = edge(P, out0, uTopRightPt + vec2(0.0, R), uBottomRightPt - vec2(0.0, R), vec2(-W, 0.0), vertical, W);
    out0 = edge(P, out0, uBottomLeftPt + vec2(R, 0.0), uBottomRightPt - vec2(R, 0.0), vec2(0.0, -W), horizontal, W);
    out0 = ring(P, out0, uTopLeftPt, R, W);
    out0 = ring(P, out0, uTopRightPt, R, W);
    out0 = ring(P, out0, uBottomLeftPt, R, W);
    out0 = ring(P, out0, uBottomRightPt, R, W);
    outPixel = out0;
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)
}
