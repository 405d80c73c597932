#version 450
// Samples the held pixels scaled about the origin: the base's coordinates of input 0, moved and scaled.

layout(binding = 0) uniform UBOVert {
    vec2 uScale;
    vec2 uOrigin;
    mat4 mvpMatrix;
};
layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vTexCoords;
layout(location = 0) out vec2 fTexCoord;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    fTexCoord = (vTexCoords + uOrigin) * uScale;
}
