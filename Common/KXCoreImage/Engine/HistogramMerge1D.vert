#version 450
// Passes on the texture coordinates of the four histograms.

#include "Common/KXCoreImage/Filters/Base/Vertex.glsl"

layout(location = 1) in vec2 vTexCoordsR;
layout(location = 2) in vec2 vTexCoordsG;
layout(location = 3) in vec2 vTexCoordsB;
layout(location = 4) in vec2 vTexCoordsL;
layout(location = 0) out vec2 fTexCoordR;
layout(location = 1) out vec2 fTexCoordG;
layout(location = 2) out vec2 fTexCoordB;
layout(location = 3) out vec2 fTexCoordL;

void main()
{
    gl_Position = projectedVertex();
    fTexCoordR = vTexCoordsR;
    fTexCoordG = vTexCoordsG;
    fTexCoordB = vTexCoordsB;
    fTexCoordL = vTexCoordsL;
}
