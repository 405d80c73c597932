#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Primitive/Shapes.glsl"

UNIFORMS {
    float uCheckerSize;
    vec3 uCheckerColor1;
    vec3 uCheckerColor2;
};

void main()
{
    outPixel = vec4(checkerColor(fTexCoord, uCheckerSize, uCheckerColor1, uCheckerColor2), 1.0);
}
