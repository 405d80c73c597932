#version 450
// The keystone tool: rings at the four corners and white edges between them with a translucent dark line inside.
// Positions are in the parent layer's local pixels.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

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

vec4 Edge(vec2 P, vec4 o, vec2 a, vec2 b, vec2 offset, float e, float W, vec4 white, vec4 shadow)
{
    o = mix(o, DrawLineSmoothAlpha1(P, o, a, b, W, white), e);
    return mix(o, DrawLineSmoothAlpha1(P, o, a + offset, b + offset, 0.5 * W, shadow), e);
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
        o = mix(o, FrameCircleAlpha1(P, o, corners[i], R - 1.0, W, shadow), uShowTool);
        o = mix(o, FrameCircleAlpha1(P, o, corners[i], R, W, white), uShowTool);
    }
    outPixel = o;
}
