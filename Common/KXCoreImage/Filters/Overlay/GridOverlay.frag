#version 450
// Rules the grid rectangle: shadow lines, then the grid lines centred on them, in columns and rows every spacing from
// its top left corner. A zero spacing rules nothing.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fPosition;

UNIFORMS
{
    float uGridLineWidth;
    float uShadowLineWidth;
    vec4 uGridRectPixels;
    vec2 uGridSpacingPixels;
    vec4 uGridColor;
    vec4 uShadowColor;
};

// Laid over the pixel, opaque, where it lies on a line `w` wide.
vec4 rule(vec4 pixel, bool onLine, vec4 color)
{
    return onLine ? vec4(mix(pixel, color, color.a).rgb, 1.0) : pixel;
}

void main()
{
    vec2 P = overlayPixelCentre(fPosition);
    vec4 R = uGridRectPixels;
    vec2 S = uGridSpacingPixels;
    vec4 out0 = texture(uInputImage, fTexCoord);
    bool inside = R.x <= P.x && P.x <= R.x + R.z && R.y <= P.y && P.y <= R.y + R.w;
    if (!inside || S.x <= 0.0 || S.y <= 0.0) {
        outPixel = out0;
        return;
    }
    vec2 rem = mod(P - R.xy, S);
    vec2 inv = S - rem;
    float hs = 0.5 * uShadowLineWidth;
    float hg = 0.5 * uGridLineWidth;
    out0 = rule(out0, rem.x <= hs || inv.x <= hs, uShadowColor);
    out0 = rule(out0, rem.y <= hs || inv.y <= hs, uShadowColor);
    out0 = rule(out0, rem.x <= hg || inv.x <= hg, uGridColor);
    out0 = rule(out0, rem.y <= hg || inv.y <= hg, uGridColor);
    outPixel = out0;
}
