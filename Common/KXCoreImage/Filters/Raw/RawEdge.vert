#version 450
// The vertex kernel of the edge map: the coordinates of the three by three block around each pixel, in reading
// order, moved by "Offset"; mapCoord4 is the pixel's own.

layout(binding = 0) uniform UBOVert {
    vec2 uPixelStep;
    mat4 mvpMatrix;
    vec2 Offset;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 0) out vec2 mapCoord0;
layout(location = 1) out vec2 mapCoord1;
layout(location = 2) out vec2 mapCoord2;
layout(location = 3) out vec2 mapCoord3;
layout(location = 4) out vec2 mapCoord4;
layout(location = 5) out vec2 mapCoord5;
layout(location = 6) out vec2 mapCoord6;
layout(location = 7) out vec2 mapCoord7;
layout(location = 8) out vec2 mapCoord8;

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    vec2 c = TextureCoordinate + Offset;
    mapCoord0 = c + uPixelStep * vec2(-1.0, -1.0);
    mapCoord1 = c + uPixelStep * vec2(0.0, -1.0);
    mapCoord2 = c + uPixelStep * vec2(1.0, -1.0);
    mapCoord3 = c + uPixelStep * vec2(-1.0, 0.0);
    mapCoord4 = c;
    mapCoord5 = c + uPixelStep * vec2(1.0, 0.0);
    mapCoord6 = c + uPixelStep * vec2(-1.0, 1.0);
    mapCoord7 = c + uPixelStep * vec2(0.0, 1.0);
    mapCoord8 = c + uPixelStep * vec2(1.0, 1.0);
}
