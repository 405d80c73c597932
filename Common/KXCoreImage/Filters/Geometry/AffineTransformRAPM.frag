#version 450
// The same, with the colour divided by alpha.
#include "Common/KXCoreImage/Filters/Geometry/MatrixTransform.glsl"

void main()
{
    vec4 color = transformedSample();
    float inverse = color.a > 0.0 ? 1.0 / color.a : 0.0;
    outPixel = vec4(color.rgb * inverse, color.a);
}
