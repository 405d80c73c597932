#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec4 uPointColor;
};

void main()
{
    outPixel = uPointColor;
}
