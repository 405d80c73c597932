#version 450
#include "Common/KXCoreImage/Filters/Geometry/MatrixTransform.glsl"

void main()
{
    outPixel = transformedSample();
}
