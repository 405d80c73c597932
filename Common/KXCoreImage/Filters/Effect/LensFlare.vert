#version 450
// Gives the flare each corner's place in pixels and relative to the filtered image, so that the look is the same at
// every scale, and input 0's texture coordinate.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uImageSize;
};
layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vTexCoords;
layout(location = 0) out vec2 fImageCoord;
layout(location = 1) out vec2 fImageCoordRI;
layout(location = 2) out vec2 fTexCoord;

void main()
{
    fImageCoord = vVertex;
    fImageCoordRI = vVertex / uImageSize;
    fTexCoord = vTexCoords;
    gl_Position = mvpMatrix * vec4(vVertex.x, vVertex.y, 0.0, 1.0);
}
