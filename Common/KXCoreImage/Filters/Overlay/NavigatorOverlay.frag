#version 450
// The navigator's double frame: a white rule on the rectangle and a translucent black one just inside it.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

TEXCOORD(1) fPosition;

UNIFORMS
{
    float uDevicePixelRatio;
    vec4 uROIRect;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec2 pos = vec2(floor(fPosition.x), ceil(fPosition.y));
    float lw = 1.0 * uDevicePixelRatio;
    vec4 inner = vec4(uROIRect.x + lw, uROIRect.y + lw, uROIRect.z - 2.0 * lw, uROIRect.w - 2.0 * lw);
    vec4 pixel = texture(uInputImage, fTexCoord);
    pixel = FrameRect(pos, pixel, uROIRect, lw, vec4(1.0, 1.0, 1.0, 1.0));
    outPixel = FrameRect(pos, pixel, inner, lw, vec4(0.0, 0.0, 0.0, 0.8));
}
