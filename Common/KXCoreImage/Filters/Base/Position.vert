#version 450
// For a filter without inputs: fTexCoord is the pixel's centre in image coordinates.

#include "Common/KXCoreImage/Filters/Base/Vertex.glsl"

layout(location = 0) out vec2 fTexCoord;

void main()
{
    gl_Position = projectedVertex();
    fTexCoord = vVertex;
}
