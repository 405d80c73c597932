#version 450
// The vertex kernel of the gradient-smoothing stage: the coordinate as it is, and its eight neighbours.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uPixelStep;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 0) out vec2 textureCoord;
layout(location = 1) out vec2 coordM10;
layout(location = 2) out vec2 coord0M1;
layout(location = 3) out vec2 coord10;
layout(location = 4) out vec2 coord01;
layout(location = 5) out vec2 coordM1M1;
layout(location = 6) out vec2 coord11;
layout(location = 7) out vec2 coordM11;
layout(location = 8) out vec2 coord1M1;

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate;
    coordM10 = textureCoord + uPixelStep * vec2(-1.0, 0.0);
    coord0M1 = textureCoord + uPixelStep * vec2(0.0, -1.0);
    coord10 = textureCoord + uPixelStep * vec2(1.0, 0.0);
    coord01 = textureCoord + uPixelStep * vec2(0.0, 1.0);
    coordM1M1 = textureCoord + uPixelStep * vec2(-1.0, -1.0);
    coord11 = textureCoord + uPixelStep * vec2(1.0, 1.0);
    coordM11 = textureCoord + uPixelStep * vec2(-1.0, 1.0);
    coord1M1 = textureCoord + uPixelStep * vec2(1.0, -1.0);
}
