#version 450
// How strongly each pixel of the smoothed map lies on an edge: the squared Laplacian of its three by three block,
// from 0 to 1. The map's edge pixels repeat beyond it.

layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 mapCoord0;
layout(location = 1) in vec2 mapCoord1;
layout(location = 2) in vec2 mapCoord2;
layout(location = 3) in vec2 mapCoord3;
layout(location = 4) in vec2 mapCoord4;
layout(location = 5) in vec2 mapCoord5;
layout(location = 6) in vec2 mapCoord6;
layout(location = 7) in vec2 mapCoord7;
layout(location = 8) in vec2 mapCoord8;
layout(location = 0) out vec4 outPixel;

const float kSlant = 0.01;

void main()
{
    float sum = texture(InputTexture, mapCoord0).r + texture(InputTexture, mapCoord1).r
              + texture(InputTexture, mapCoord2).r + texture(InputTexture, mapCoord3).r
              + texture(InputTexture, mapCoord4).r + texture(InputTexture, mapCoord5).r
              + texture(InputTexture, mapCoord6).r + texture(InputTexture, mapCoord7).r
              + texture(InputTexture, mapCoord8).r;
    float laplacian = sum - 9.0 * texture(InputTexture, mapCoord4).r;
    float e = laplacian * laplacian;
    e = clamp(e / (e + kSlant) * (1.0 + kSlant), 0.0, 1.0);
    outPixel = vec4(e, e, e, 1.0);
}
