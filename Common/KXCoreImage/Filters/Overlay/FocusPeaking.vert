#version 450
// Gives the focus peaking kernel its input's texture coordinate and, at location 1, the pixel's place inside the
// input's texture.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec4 uTexRect;
};

layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vTexCoordsImage;
layout(location = 0) out vec2 fTexCoord;
layout(location = 1) out vec2 fTexCoordRelative;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    fTexCoord = vTexCoordsImage;
    fTexCoordRelative = vVertex - uTexRect.xy;
}
