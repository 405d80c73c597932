#version 450
// Gives the text decal its input's texture coordinate, the pixel's place in image coordinates (location 1) and its
// place inside input 0's texture (location 2), both in pixels.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec4 uTexRect;
};

layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vTexCoords;
layout(location = 0) out vec2 fTexCoord;
layout(location = 1) out vec2 fPixelCoord;
layout(location = 2) out vec2 fPixelCoordRelative;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    fTexCoord = vTexCoords;
    fPixelCoord = vVertex;
    fPixelCoordRelative = vVertex - uTexRect.xy;
}
