#version 450
// Frames each tile: a shadow frame, then the line frame over it. Tiles start every size minus overlap from the top
// left corner and are cut at the right and bottom edges.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fPosition;

UNIFORMS
{
    vec4 uImageRectPixels;
    float uTileWidthPixels;
    float uTileHeightPixels;
    float uTileOverlapPixels;
    float uNumRows;
    float uNumColumns;
    float uLineWidth;
    float uShadowLineWidth;
    vec4 uLineColor;
    vec4 uLineShadowColor;
};

void main()
{
    vec2 P = overlayPixelCentre(fPosition);
    vec4 R = uImageRectPixels;
    vec4 out0 = texture(uInputImage, fTexCoord);
    for (int r = 0; float(r) < uNumRows && r < 64; ++r) {
        float rowOverlap = r > 0 ? uTileOverlapPixels : 0.0;
        float top = R.y + float(r) * (uTileHeightPixels - rowOverlap);
        float bottom = min(top + uTileHeightPixels, R.y + R.w);
        for (int c = 0; float(c) < uNumColumns && c < 64; ++c) {
            float columnOverlap = c > 0 ? uTileOverlapPixels : 0.0;
            float left = R.x + float(c) * (uTileWidthPixels - columnOverlap);
            float right = min(left + uTileWidthPixels, R.x + R.z);
            out0 = FrameRectCornersAlpha1(P, out0, vec2(left, top), vec2(right, bottom), uShadowLineWidth,
                                          uLineShadowColor);
            out0 = FrameRectCornersAlpha1(P, out0, vec2(left, top), vec2(right, bottom), uLineWidth, uLineColor);
        }
    }
    outPixel = out0;
}
