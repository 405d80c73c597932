#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;
INPUT(1) sampler3D uCube;

void main()
{
    // The cube has two entries along each edge.
    outPixel = vec4(texture(uCube, texture(uInputImage, fTexCoord).rgb * 0.5 + 0.25).rgb, 1.0);
}
