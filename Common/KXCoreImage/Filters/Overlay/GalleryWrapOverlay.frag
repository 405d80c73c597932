#version 450
// The fold lines of a gallery wrap: the original picture's four edges across the wrapped rectangle, shadows first.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fPosition;

UNIFORMS
{
    vec4 uOriginalImageRectPixels;
    vec4 uWrappedRectPixels;
    float uLineWidth;
    float uShadowLineWidth;
    vec4 uLineColor;
    vec4 uLineShadowColor;
};

vec4 folds(vec2 q, vec4 pixel, float inside, float width, vec4 color)
{
    vec4 O = uOriginalImageRectPixels;
    vec4 W = uWrappedRectPixels;
    pixel = mix(pixel, DrawLineAlpha1(q, pixel, vec2(W.x, O.y), vec2(W.x + W.z, O.y), width, color), inside);
    pixel = mix(pixel, DrawLineAlpha1(q, pixel, vec2(W.x, O.y + O.w), vec2(W.x + W.z, O.y + O.w), width, color), inside);
    pixel = mix(pixel, DrawLineAlpha1(q, pixel, vec2(O.x, W.y), vec2(O.x, W.y + W.w), width, color), inside);
    return mix(pixel, DrawLineAlpha1(q, pixel, vec2(O.x + O.z, W.y), vec2(O.x + O.z, W.y + W.w), width, color), inside);
}

void main()
{
    vec2 q = overlayPixelCentre(fPosition);
    vec4 W = uWrappedRectPixels;
    float inside = q == clamp(q, W.xy, W.xy + W.zw) ? 1.0 : 0.0;
    vec4 pixel = texture(uInputImage, fTexCoord);
    pixel = folds(q, pixel, inside, uShadowLineWidth, uLineShadowColor);
    outPixel = folds(q, pixel, inside, uLineWidth, uLineColor);
}
