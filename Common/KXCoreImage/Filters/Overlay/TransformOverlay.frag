#version 450
// The free-transform frame and its eight handles, turned by the transform angle about the frame's centre and by the
// crop angle about the canvas's centre. Positions are in the parent layer's local pixels.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

TEXCOORD(1) fPosition;

UNIFORMS
{
    float uDevicePixelRatio;
    vec2 uDrawOffset;
    vec4 uCropRect;
    vec4 uCanvasRect;
    float uCropAngle;
    float uAngle;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    float dpr = uDevicePixelRatio;
    float w = 1.0 * dpr, s = 2.0 * dpr, l = 10.0 * dpr;
    vec4 R = uCropRect;
    vec2 C = R.xy + 0.5 * R.zw;
    vec2 K = uCanvasRect.xy + 0.5 * uCanvasRect.zw;
    vec2 pos = overlayPixelCentre(fPosition) + uDrawOffset;
    vec2 p1 = rotateBy(uCropAngle, pos - K) + K;
    vec2 p = rotateBy(uAngle, p1 - C) + C;
    vec2 f = R.xy + R.zw;
    vec4 black = vec4(0.0, 0.0, 0.0, 1.0), grey = vec4(0.8, 0.8, 0.8, 1.0);
    float L = R.x - w - s - 0.5, T = R.y - w - s - 0.5, Rt = f.x + w + 0.5, B = f.y + w + 0.5;

    vec4 o = texture(uInputImage, fTexCoord);
    o = FrameRectClosed(p, o, R, w, black);
    o = FrameRectClosed(p, o, vec4(R.x - w, R.y - w, R.z + 2.0 * w, R.w + 2.0 * w), w, grey);

    o = FillRect(p, o, vec4(L, T, s, l), grey);
    o = FillRect(p, o, vec4(L, T, l, s), grey);
    o = DrawLine(p, o, vec2(R.x - 1.5 * w, R.y - w), vec2(R.x - 1.5 * w + l, R.y - w), w, black);
    o = DrawLine(p, o, vec2(R.x - w, R.y - 1.5 * w), vec2(R.x - w, R.y - 1.5 * w + l), w, black);

    o = FillRect(p, o, vec4(C.x - l / 2.0, T, l, s), grey);
    o = DrawLine(p, o, vec2(R.x + (R.z - l) / 2.0, R.y - w), vec2(R.x + (R.z + l) / 2.0, R.y - w), w, black);

    o = FillRect(p, o, vec4(f.x + w + s - l + 0.5, T, l, s), grey);
    o = FillRect(p, o, vec4(Rt, T, s, l), grey);
    o = DrawLine(p, o, vec2(f.x + 1.5 * w, R.y - w), vec2(f.x + 1.5 * w - l, R.y - w), w, black);
    o = DrawLine(p, o, vec2(f.x + w, R.y - 1.5 * w), vec2(f.x + w, R.y - 1.5 * w + l), w, black);

    o = FillRect(p, o, vec4(Rt, C.y - l / 2.0, s, l), grey);
    o = DrawLine(p, o, vec2(f.x + w, R.y + (R.w - l) / 2.0), vec2(f.x + w, R.y + (R.w + l) / 2.0), w, black);

    o = FillRect(p, o, vec4(Rt, f.y + w + s - l + 0.5, s, l), grey);
    o = FillRect(p, o, vec4(f.x + w + s - l + 0.5, B, l, s), grey);
    o = DrawLine(p, o, vec2(f.x + 1.5 * w, f.y + w), vec2(f.x + 1.5 * w - l, f.y + w), w, black);
    o = DrawLine(p, o, vec2(f.x + w, f.y + 1.5 * w), vec2(f.x + w, f.y + 1.5 * w - l), w, black);

    o = FillRect(p, o, vec4(C.x - l / 2.0, B, l, s), grey);
    o = DrawLine(p, o, vec2(R.x + (R.z - l) / 2.0, f.y + w), vec2(R.x + (R.z + l) / 2.0, f.y + w), w, black);

    o = FillRect(p, o, vec4(L, f.y + w + s - l + 0.5, s, l), grey);
    o = FillRect(p, o, vec4(L, B, l, s), grey);
    o = DrawLine(p, o, vec2(R.x - 1.5 * w, f.y + w), vec2(R.x - 1.5 * w + l, f.y + w), w, black);
    o = DrawLine(p, o, vec2(R.x - w, f.y + 1.5 * w), vec2(R.x - w, f.y + 1.5 * w - l), w, black);

    o = FillRect(p, o, vec4(L, C.y - l / 2.0 + 0.5, s, l), grey);
    o = DrawLine(p, o, vec2(R.x - w, R.y + (R.w - l) / 2.0), vec2(R.x - w, R.y + (R.w + l) / 2.0), w, black);
    outPixel = o;
}
