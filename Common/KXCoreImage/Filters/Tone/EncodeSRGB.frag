#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;

float encodeSRGB(float v)
{
    v = clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(encodeSRGB(pixel.r), encodeSRGB(pixel.g), encodeSRGB(pixel.b), pixel.a);
}
