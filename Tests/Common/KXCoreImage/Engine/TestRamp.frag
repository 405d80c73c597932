#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

void main()
{
    outPixel = vec4(fract(fTexCoord / 64.0), 0.5, 1.0);
}
