#version 450
// One pass of a box blur: the mean of uWidth texels centred on the pixel, alpha included. Each sample falls on a texel
// centre.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec2 uPixelStep;
    int uWidth;
    float uRadius;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec2 start = fTexCoord - uPixelStep * uRadius;
    vec4 sum = vec4(0.0);
    for (int z = 0; z < uWidth; ++z)
        sum += texture(uInputImage, start + uPixelStep * float(z));
    outPixel = sum / float(uWidth);
}
