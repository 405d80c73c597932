#version 450
// Gives a focus fusion kernel its input's texture coordinate and, at location 1, the pixel's place inside input 0's
// texture, in pixels.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec4 uTexRect;
};

layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vTexCoords;
layout(location = 0) out vec2 fTexCoord;
layout(location = 1) out vec2 fPixelCoord;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    fTexCoord = vTexCoords;
    fPixelCoord = vVertex - uTexRect.xy;
}
