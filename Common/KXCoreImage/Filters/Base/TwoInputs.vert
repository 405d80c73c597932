#version 450
// Gives the fragment kernel the texture coordinate of each of its two inputs.

#include "Common/KXCoreImage/Filters/Base/Vertex.glsl"

layout(location = 1) in vec2 vTexCoords;
layout(location = 2) in vec2 vTexCoords1;
layout(location = 0) out vec2 fTexCoord;
layout(location = 1) out vec2 fTexCoord1;

void main()
{
    gl_Position = projectedVertex();
    fTexCoord = vTexCoords;
    fTexCoord1 = vTexCoords1;
}
