#version 450
// The vertex kernel of the luminance noise passes: the coordinates of the five inputs, each as the engine gives it.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 2) in vec2 AvgACoordinate;
layout(location = 3) in vec2 AvgBCoordinate;
layout(location = 4) in vec2 VarCoordinate;
layout(location = 5) in vec2 OrgCoordinate;
layout(location = 0) out vec2 textureCoord;
layout(location = 1) out vec2 avgACoord;
layout(location = 2) out vec2 avgBCoord;
layout(location = 3) out vec2 varCoord;
layout(location = 4) out vec2 orgCoord;

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate;
    avgACoord = AvgACoordinate;
    avgBCoord = AvgBCoordinate;
    varCoord = VarCoordinate;
    orgCoord = OrgCoordinate;
}
