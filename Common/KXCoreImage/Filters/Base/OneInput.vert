#version 450
// Gives the fragment kernel the texture coordinate of its input.

#include "Common/KXCoreImage/Filters/Base/Vertex.glsl"

layout(location = 1) in vec2 vTexCoords;
layout(location = 0) out vec2 fTexCoord;

void main()
{
    gl_Position = projectedVertex();
    fTexCoord = vTexCoords;
}
