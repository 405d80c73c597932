#version 450
// The vertex kernel of the demosaic stage. A mosaic begins a site above and to the left of the sensor, so the
// coordinate moves one pixel right and down: output pixel p of the green plane is computed around pixel p + (1, 1) of
// the mosaic, which is site p.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uPixelStep;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 0) out vec2 textureCoord;

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate + uPixelStep * vec2(1.0, 1.0);
}
