#version 450
// The coordinates of the defringe stage's two images.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uPixelStep;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 2) in vec2 UnclampedCoordinate;
layout(location = 0) out vec2 textureCoord;
layout(location = 1) out vec2 unclampedCoord;

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate;
    unclampedCoord = UnclampedCoordinate;
}
