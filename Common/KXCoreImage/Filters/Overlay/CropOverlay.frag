#version 450
// The crop tool: the outside darkened, the frame, its handles, a composition guide and the straighten line. Positions
// are in the parent layer's local pixels; every size is device-independent pixels times uDevicePixelRatio.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

TEXCOORD(1) fPosition;

UNIFORMS
{
    float uDevicePixelRatio;
    vec2 uDrawOffset;
    vec4 uCropRect;
    float uShowStraightenTool;
    vec2 uStraightenStartPt;
    vec2 uStraightenEndPt;
    int uOverlayType;
    mat2 uOverlayRotation;
    vec4 uCropRectRotated;
};
INPUT(0) sampler2D uInputImage;

// The quarter of an ellipse right of and below its centre, whose semi-axes are `size` (their signs pick the quarter).
vec4 DrawArc(vec2 pos, vec4 pixel, vec2 center, vec2 size, float width, vec4 color)
{
    vec2 t = pos - center;
    vec2 s = t / size;
    float r = abs(length(s) - 1.0) * length(t);
    float c = step(0.0, s.x) * step(0.0, s.y) * clamp(width - r, 0.0, 1.0);
    return mix(pixel, color, c);
}

vec4 Lines(vec2 pos, vec4 pixel, vec4 R, float a, float b, float w, vec4 color)
{
    vec2 f = R.xy + R.zw;
    pixel = DrawLine(pos, pixel, vec2(R.x + a * R.z, R.y), vec2(R.x + a * R.z, f.y), w, color);
    pixel = DrawLine(pos, pixel, vec2(R.x + b * R.z, R.y), vec2(R.x + b * R.z, f.y), w, color);
    pixel = DrawLine(pos, pixel, vec2(R.x, R.y + a * R.w), vec2(f.x, R.y + a * R.w), w, color);
    return DrawLine(pos, pixel, vec2(R.x, R.y + b * R.w), vec2(f.x, R.y + b * R.w), w, color);
}

vec4 Grid(vec2 pos, vec4 pixel, vec4 R, vec2 c, float spacing, vec4 color)
{
    vec2 f = R.xy + R.zw;
    if (pos != clamp(pos, R.xy, f))
        return pixel;
    if (mod(pos.x - c.x, spacing) < 1.0)
        pixel = color;
    if (mod(pos.y - c.y, spacing) < 1.0)
        pixel = color;
    return pixel;
}

vec4 Diagonal(vec2 pos, vec4 pixel, vec4 R, float w, vec4 color)
{
    vec2 f = R.xy + R.zw;
    float m = min(R.z, R.w);
    pixel = DrawLine(pos, pixel, R.xy, R.xy + vec2(m, m), w, color);
    pixel = DrawLine(pos, pixel, vec2(f.x, R.y), vec2(f.x - m, R.y + m), w, color);
    pixel = DrawLine(pos, pixel, vec2(R.x, f.y), vec2(R.x + m, f.y - m), w, color);
    return DrawLine(pos, pixel, f, f - vec2(m, m), w, color);
}

vec4 Triangles(vec2 pos, vec4 pixel, vec4 R, float w, vec4 color)
{
    vec2 p = uOverlayRotation * pos;
    vec2 tl = R.xy, tr = vec2(R.x + R.z, R.y), bl = vec2(R.x, R.y + R.w), br = R.xy + R.zw;
    vec2 k = vec2(R.w, -R.z) * (R.z * R.w / (R.z * R.z + R.w * R.w));
    pixel = DrawLine(p, pixel, tl, br, w, color);
    pixel = DrawLine(p, pixel, tr, tr - k, w, color);
    return DrawLine(p, pixel, bl, bl + k, w, color);
}

vec4 GoldenSpiral(vec2 pos, vec4 pixel, vec4 R, float w, vec4 color)
{
    vec2 p = uOverlayRotation * pos;
    vec2 p0 = vec2(R.x + R.z * 1156.0 / 1597.0, R.y + R.w * 714.0 / 987.0);
    vec2 s = vec2(R.z / 1597.0, R.w / 987.0);
    vec2 a = vec2(-1.0, 0.0), b = vec2(0.0, 1.0);
    float f0 = 0.0, f1 = 1.0;
    for (int i = 0; i < 16; ++i) {
        pixel = DrawArc(p, pixel, p0, s * f1 * (a + b), w, color);
        p0 += s * f1 * b;
        float next = f0 + f1;
        f0 = f1;
        f1 = next;
        a = vec2(a.y, -a.x);
        b = vec2(b.y, -b.x);
        p0 -= s * f1 * a;
    }
    return pixel;
}

void main()
{
    float dpr = uDevicePixelRatio;
    float w = 1.0 * dpr, hs = 2.0 * dpr, hl = 10.0 * dpr;
    // From the pixel's exact centre: the frame's edges lie half a pixel from the centres beside them, and interpolated
    // positions, which differ in their last bits from one tile to the next, would put them on either side.
    vec2 pos = overlayPixelCentre(fPosition) + uDrawOffset;
    vec4 R = uCropRect;
    vec2 c = R.xy + 0.5 * R.zw;
    vec2 f = R.xy + R.zw;
    vec4 pixel = texture(uInputImage, fTexCoord);

    vec4 shade = vec4(0.0, 0.0, 0.0, 0.6);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(0.0, 0.0, R.x + 0.5, kOverlayFar), shade);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(R.x + 0.5, 0.0, R.z, R.y), shade);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(f.x + 0.5, 0.0, kOverlayFar, kOverlayFar), shade);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(R.x + 0.5, f.y + 0.5, R.z, kOverlayFar), shade);

    vec4 grey = vec4(0.8, 0.8, 0.8, 1.0);
    pixel = FrameRect(pos, pixel, R, w, vec4(0.0, 0.0, 0.0, 1.0));
    pixel = FrameRect(pos, pixel, vec4(R.x - w, R.y - w, R.z + 2.0 * w, R.w + 2.0 * w), w, grey);

    float L = R.x - w - hs - 0.5, T = R.y - w - hs - 0.5, Rt = f.x + w + 0.5, B = f.y + w + 0.5;
    pixel = FillRectPixelAlpha(pos, pixel, vec4(L, T, hs, hl), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(L, T, hl, hs), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(c.x - hl / 2.0, T, hl, hs), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(f.x + w + hs - hl + 0.5, T, hl, hs), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(Rt, T, hs, hl), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(Rt, c.y - hl / 2.0, hs, hl), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(Rt, f.y + w + hs - hl + 0.5, hs, hl), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(f.x + w + hs - hl + 0.5, B, hl, hs), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(c.x - hl / 2.0, B, hl, hs), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(L, f.y + w + hs - hl + 0.5, hs, hl), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(L, B, hl, hs), grey);
    pixel = FillRectPixelAlpha(pos, pixel, vec4(L, c.y - hl / 2.0 + 0.5, hs, hl), grey);

    vec4 cyan = vec4(0.0, 1.0, 1.0, 1.0);
    if (uOverlayType == 1)
        pixel = Grid(pos, pixel, R, c, 50.0 * dpr, cyan);
    else if (uOverlayType == 2)
        pixel = Diagonal(pos, pixel, R, w, cyan);
    else if (uOverlayType == 3)
        pixel = Triangles(pos, pixel, uCropRectRotated, w, cyan);
    else if (uOverlayType == 4)
        pixel = Lines(pos, pixel, R, 0.381964117, 0.618035913, w, cyan);
    else if (uOverlayType == 5)
        pixel = GoldenSpiral(pos, pixel, uCropRectRotated, w, cyan);
    else if (uOverlayType != 6)
        pixel = Lines(pos, pixel, R, 0.333333343, 0.666666687, w, cyan);

    vec4 level = DrawLineSmooth(pos, pixel, uStraightenStartPt, uStraightenEndPt, 1.0 * dpr, grey);
    level = FrameCircle(pos, level, uStraightenStartPt, 5.0 * dpr, 1.0 * dpr, grey);
    level = FrameCircle(pos, level, uStraightenEndPt, 5.0 * dpr, 1.0 * dpr, grey);
    outPixel = mix(pixel, level, uShowStraightenTool);
}
