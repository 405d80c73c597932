#version 450
// A seed where the mask is on: the pixel's centre in image coordinates, distance 0, and alpha 1; elsewhere alpha 0.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec4 uMaskTexExtent;
};
INPUT(0) sampler2D uMaskImage;

void main()
{
    vec2 p = uMaskTexExtent.xy + fTexCoord * uMaskTexExtent.zw;
    outPixel = vec4(p, 0.0, texture(uMaskImage, fTexCoord).r > 0.3 ? 1.0 : 0.0);
}
