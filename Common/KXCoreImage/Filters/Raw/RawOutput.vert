#version 450
// The output stage's coordinates: of the image, and of the chroma image, whose alpha it takes.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 2) in vec2 ChromaCoordinate;
layout(location = 0) out vec2 textureCoord;
layout(location = 1) out vec2 chromaCoord;

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate;
    chromaCoord = ChromaCoordinate;
}
