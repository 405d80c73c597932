#version 450
// Takes a photo's base pixels from the encoding of one process version to that of another, through a table.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uConversionLUT;

float convert(float v)
{
    float n = float(textureSize(uConversionLUT, 0).x);
    return texture(uConversionLUT, vec2((clamp(v, 0.0, 1.0) * (n - 1.0) + 0.5) / n, 0.5)).r;
}

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(convert(pixel.r), convert(pixel.g), convert(pixel.b), pixel.a);
}
