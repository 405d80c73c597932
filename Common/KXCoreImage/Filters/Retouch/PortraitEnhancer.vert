#version 450
// Gives the portrait enhancer's kernel the texture coordinate of each of its five inputs.

#include "Common/KXCoreImage/Filters/Base/Vertex.glsl"

layout(location = 1) in vec2 vTexCoords;
layout(location = 2) in vec2 vTexCoords1;
layout(location = 3) in vec2 vTexCoords2;
layout(location = 4) in vec2 vTexCoords3;
layout(location = 5) in vec2 vTexCoords4;
layout(location = 0) out vec2 fTexCoord;
layout(location = 1) out vec2 fTexCoord1;
layout(location = 2) out vec2 fTexCoord2;
layout(location = 3) out vec2 fTexCoord3;
layout(location = 4) out vec2 fTexCoord4;

void main()
{
    gl_Position = projectedVertex();
    fTexCoord = vTexCoords;
    fTexCoord1 = vTexCoords1;
    fTexCoord2 = vTexCoords2;
    fTexCoord3 = vTexCoords3;
    fTexCoord4 = vTexCoords4;
}
