#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Primitive/Blit.glsl"

UNIFORMS {
    vec2 uInvPixelStep;
    vec4 uBorderColor;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    outPixel = textureClamp(uInputImage, fTexCoord * uInvPixelStep, uBorderColor);
}
