#version 450
// The tone and colour stage's places: the pixel, its six neighbours for the chroma smoothing, and nine places of the
// map around the pixel, one map pixel apart.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uPixelStep;
    vec2 uMapStep;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 2) in vec2 MapTextureCoordinate;

layout(location = 0) out vec2 textureCoord;
layout(location = 1) out vec2 coordM10;
layout(location = 2) out vec2 coord10;
layout(location = 3) out vec2 coord0M1;
layout(location = 4) out vec2 coord01;
layout(location = 5) out vec2 coord1M1;
layout(location = 6) out vec2 coordM11;
layout(location = 7) out vec2 mapCoord[9];

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate;
    coordM10 = textureCoord + vec2(-1.0, 0.0) * uPixelStep;
    coord10 = textureCoord + vec2(1.0, 0.0) * uPixelStep;
    coord0M1 = textureCoord + vec2(0.0, -1.0) * uPixelStep;
    coord01 = textureCoord + vec2(0.0, 1.0) * uPixelStep;
    coord1M1 = textureCoord + vec2(1.0, -1.0) * uPixelStep;
    coordM11 = textureCoord + vec2(-1.0, 1.0) * uPixelStep;
    // A map pixel's centre lies half a pixel in from the place that the map's coordinate names.
    vec2 centre = MapTextureCoordinate + 0.5 * uMapStep;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
            mapCoord[(dy + 1) * 3 + dx + 1] = centre + vec2(dx, dy) * uMapStep;
    }
}
