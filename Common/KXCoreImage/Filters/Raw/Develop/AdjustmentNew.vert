#version 450
// The relative adjustment's places: the pixel beneath, nine places of the develop's maps around it, and its place in
// the develop's colour stage output.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uPixelStep;
    vec2 uMapRate;
    vec2 uMapBias;
};

layout(location = 0) in vec2 VertexPosition;
layout(location = 1) in vec2 TextureCoordinate;
layout(location = 4) in vec2 MapRefTextureCoordinate;

layout(location = 0) out vec2 textureCoord;
layout(location = 1) out vec2 mapRefCoord;
layout(location = 2) out vec2 mapCoord[9];

void main()
{
    gl_Position = mvpMatrix * vec4(VertexPosition, 0.0, 1.0);
    textureCoord = TextureCoordinate;
    mapRefCoord = MapRefTextureCoordinate;
    vec2 centre = textureCoord * uMapRate + uMapBias + 0.5 * uPixelStep * uMapRate;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
            mapCoord[(dy + 1) * 3 + dx + 1] = centre + uPixelStep * uMapRate * vec2(dx, dy);
    }
}
