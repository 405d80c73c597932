#version 450
// The mean of nine bins around this one. The sampler takes the nearest bin and repeats the ends.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;

void main()
{
    float step = 1.0 / float(textureSize(uInputImage, 0).x);
    vec4 sum = vec4(0.0);
    for (int i = -4; i <= 4; ++i)
        sum += texture(uInputImage, vec2(fTexCoord.x + float(i) * step, 0.5));
    outPixel = sum / 9.0;
}
