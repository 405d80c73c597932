#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;

void main()
{
    outPixel = texelFetch(uInputImage, ivec2(fTexCoord), 0);
}
