#version 450
// The level tool's straighten line and its end rings. Positions are in the parent layer's local pixels.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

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

void main()
{
    float dpr = uDevicePixelRatio;
    vec4 grey = vec4(0.8, 0.8, 0.8, 1.0);
    vec2 pos = fPosition + uDrawOffset;
    float k = uShowStraightenTool;
    vec4 o = texture(uInputImage, fTexCoord);
    o = mix(o, DrawLineSmoothAlpha1(pos, o, uStraightenStartPt, uStraightenEndPt, 1.0 * dpr, grey), k);
    o = mix(o, FrameCircleAlpha1(pos, o, uStraightenStartPt, 5.0 * dpr, 1.0 * dpr, grey), k);
    o = mix(o, FrameCircleAlpha1(pos, o, uStraightenEndPt, 5.0 * dpr, 1.0 * dpr, grey), k);
    outPixel = o;
}
