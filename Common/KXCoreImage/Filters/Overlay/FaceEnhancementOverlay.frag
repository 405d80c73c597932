#version 450
// A soft rule round each face of the table: green for an enhanced face, grey for another.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uFaceRectImage;
TEXCOORD(2) fPosition;

UNIFORMS
{
    float uDevicePixelRatio;
    vec2 uCanvasOrigin; ///< The canvas's top-left corner: the faces are in pixels from it.
};

vec4 frameSoft(vec2 p, vec4 pixel, vec4 r, float width, vec4 color)
{
    float h = 0.5 * width;
    pixel = DrawLineSmooth(p, pixel, vec2(r.x - h, r.y), vec2(r.x + r.z, r.y), width, color);
    pixel = DrawLineSmooth(p, pixel, vec2(r.x + r.z, r.y - h), vec2(r.x + r.z, r.y + r.w), width, color);
    pixel = DrawLineSmooth(p, pixel, vec2(r.x + r.z + h, r.y + r.w), vec2(r.x, r.y + r.w), width, color);
    return DrawLineSmooth(p, pixel, vec2(r.x, r.y + r.w + h), r.xy, width, color);
}

void main()
{
    vec2 p = overlayPixelCentre(fPosition) - uCanvasOrigin;
    vec4 color = texture(uInputImage, fTexCoord);
    float lw = uDevicePixelRatio;
    vec4 deselected = vec4(0.8, 0.8, 0.8, 1.0);
    vec4 selected = vec4(0.412, 0.725, 0.302, 1.0);
    int count = textureSize(uFaceRectImage, 0).x;
    for (int i = 0; i < count; ++i) {
        vec4 rect = texelFetch(uFaceRectImage, ivec2(i, 0), 0);
        vec4 enabled = texelFetch(uFaceRectImage, ivec2(i, 1), 0);
        color = frameSoft(p, color, rect, lw, mix(deselected, selected, enabled.r));
    }
    outPixel = color;
}
