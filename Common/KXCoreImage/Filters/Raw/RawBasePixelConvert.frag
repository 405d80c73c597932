#version 450
// Takes a photo's base pixels from the encoding of one process version to that of another, through a table.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uConversionLUT;

float convert(float v)
{
    return texture(uConversionLUT, vec2(v, 0.5)).r;
}

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(convert(pixel.r), convert(pixel.g), convert(pixel.b), pixel.a);
}
