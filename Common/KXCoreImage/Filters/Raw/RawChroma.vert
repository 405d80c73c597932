#version 450
// The vertex kernel of the chroma stage: the green plane is read at the coordinate, and the mosaic, which begins a
// site above and to the left of the sensor, one pixel step right and down of it.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uPixelStep;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 0) out vec2 textureCoord;
layout(location = 1) out vec2 centerOffset;

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate;
    centerOffset = uPixelStep * vec2(1.0, 1.0);
}
