#version 450
// Gives the fragment kernel both inputs' texture coordinates and, at location 2, the pixel's centre in image
// coordinates.

#include "Common/KXCoreImage/Filters/Base/Vertex.glsl"

layout(location = 1) in vec2 vTexCoords;
layout(location = 2) in vec2 vTexCoords1;
layout(location = 0) out vec2 fTexCoord;
layout(location = 1) out vec2 fTexCoord1;
layout(location = 2) out vec2 fPosition;

void main()
{
    gl_Position = projectedVertex();
    fTexCoord = vTexCoords;
    fTexCoord1 = vTexCoords1;
    fPosition = vVertex;
}
