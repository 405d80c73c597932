#version 450
// The vertex kernel of the noise passes: the texture coordinate of input 0, as it is, beside the pass's direction.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uPixelStep;
    int Vertical;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 0) out vec2 textureCoord;

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate;
}
