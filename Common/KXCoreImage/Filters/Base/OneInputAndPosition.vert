#version 450
// Gives the fragment kernel its input's texture coordinate and, at location 1, the pixel's centre in image coordinates.

#include "Common/KXCoreImage/Filters/Base/Vertex.glsl"

layout(location = 1) in vec2 vTexCoords;
layout(location = 0) out vec2 fTexCoord;
layout(location = 1) out vec2 fPosition;

void main()
{
    gl_Position = projectedVertex();
    fTexCoord = vTexCoords;
    fPosition = vVertex;
}
