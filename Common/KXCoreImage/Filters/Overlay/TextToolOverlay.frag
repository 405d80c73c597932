#version 450
// The text box's two-tone frame and its twelve grip bars, turned with the box about its centre. Positions are in the
// parent layer's local pixels.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

TEXCOORD(1) fPosition;

UNIFORMS
{
    float uDevicePixelRatio;
    vec2 uDrawOffset;
    vec4 uCropRect;
    float uAngle;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    float r = uDevicePixelRatio;
    float lw = 1.0 * r, gs = 2.0 * r, gl = 10.0 * r;
    float L = uCropRect.x, T = uCropRect.y, w = uCropRect.z, h = uCropRect.w;
    float R = L + w, B = T + h;
    vec2 c = vec2(L + w / 2.0, T + h / 2.0);
    vec2 p = c + rotateBy(uAngle, overlayPixelCentre(fPosition) + uDrawOffset - c);
    vec4 grey = vec4(0.8, 0.8, 0.8, 1.0);
    float e = lw + gs + 0.5;

    vec4 o = texture(uInputImage, fTexCoord);
    o = FrameRect(p, o, uCropRect, lw, vec4(0.0, 0.0, 0.0, 1.0));
    o = FrameRect(p, o, vec4(L - lw, T - lw, w + 2.0 * lw, h + 2.0 * lw), lw, grey);
    o = FillRect(p, o, vec4(L - e, T - e, gs, gl), grey);
    o = FillRect(p, o, vec4(L - e, T - e, gl, gs), grey);
    o = FillRect(p, o, vec4(c.x - gl / 2.0, T - e, gl, gs), grey);
    o = FillRect(p, o, vec4(R + lw + gs - gl + 0.5, T - e, gl, gs), grey);
    o = FillRect(p, o, vec4(R + lw + 0.5, T - e, gs, gl), grey);
    o = FillRect(p, o, vec4(R + lw + 0.5, c.y - gl / 2.0, gs, gl), grey);
    o = FillRect(p, o, vec4(R + lw + 0.5, B + lw + gs - gl + 0.5, gs, gl), grey);
    o = FillRect(p, o, vec4(R + lw + gs - gl + 0.5, B + lw + 0.5, gl, gs), grey);
    o = FillRect(p, o, vec4(c.x - gl / 2.0, B + lw + 0.5, gl, gs), grey);
    o = FillRect(p, o, vec4(L - e, B + lw + gs - gl + 0.5, gs, gl), grey);
    o = FillRect(p, o, vec4(L - e, B + lw + 0.5, gl, gs), grey);
    o = FillRect(p, o, vec4(L - e, c.y - gl / 2.0 + 0.5, gs, gl), grey);
    outPixel = o;
}
