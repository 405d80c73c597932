#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    int rounds;
};
INPUT(0) sampler2D uInputImage;

// Averages the same sample many times over, which keeps the GPU busy.
void main()
{
    vec4 sum = vec4(0);
    for (int round = 0; round < rounds; ++round)
        sum += texture(uInputImage, fTexCoord + sin(round) * 1e-6);
    outPixel = sum / rounds;
}
