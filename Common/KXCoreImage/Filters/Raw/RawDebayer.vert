#version 450
// The vertex kernel of the demosaic stage. A mosaic begins a site above and to the left of the sensor, so the
// coordinate moves one pixel right and down: output pixel p of the green plane is computed around pixel p + (1, 1) of
// the mosaic, which is site p. The twelve neighbours are the three sites to the left (coord0 to coord2, nearest
// first), to the right (coord3 to coord5), above (coord6 to coord8) and below (coord9 to coord11).

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uPixelStep;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 0) out vec2 textureCoord;
layout(location = 1) out vec2 coord0;
layout(location = 2) out vec2 coord1;
layout(location = 3) out vec2 coord2;
layout(location = 4) out vec2 coord3;
layout(location = 5) out vec2 coord4;
layout(location = 6) out vec2 coord5;
layout(location = 7) out vec2 coord6;
layout(location = 8) out vec2 coord7;
layout(location = 9) out vec2 coord8;
layout(location = 10) out vec2 coord9;
layout(location = 11) out vec2 coord10;
layout(location = 12) out vec2 coord11;

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate + uPixelStep * vec2(1.0, 1.0);
    coord0 = textureCoord + uPixelStep * vec2(-1.0, 0.0);
    coord1 = textureCoord + uPixelStep * vec2(-2.0, 0.0);
    coord2 = textureCoord + uPixelStep * vec2(-3.0, 0.0);
    coord3 = textureCoord + uPixelStep * vec2(1.0, 0.0);
    coord4 = textureCoord + uPixelStep * vec2(2.0, 0.0);
    coord5 = textureCoord + uPixelStep * vec2(3.0, 0.0);
    coord6 = textureCoord + uPixelStep * vec2(0.0, -1.0);
    coord7 = textureCoord + uPixelStep * vec2(0.0, -2.0);
    coord8 = textureCoord + uPixelStep * vec2(0.0, -3.0);
    coord9 = textureCoord + uPixelStep * vec2(0.0, 1.0);
    coord10 = textureCoord + uPixelStep * vec2(0.0, 2.0);
    coord11 = textureCoord + uPixelStep * vec2(0.0, 3.0);
}
