#version 450
// How strongly each pixel of the smoothed map lies on an edge: the squared Laplacian of its three by three block,
// from 0 to 1.

layout(binding = 1) uniform UBOFrag {
    vec2 uTextureOrigin;
    vec2 uTextureSize;
    vec2 uMapSize;
    vec2 uPixelStep;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

const float kSlant = 0.01;

void main()
{
    ivec2 pixel = ivec2(floor(textureCoord * uTextureSize + uTextureOrigin));
    ivec2 origin = ivec2(round(uTextureOrigin));
    ivec2 last = ivec2(uMapSize) - 1;
    float sum = 0.0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
            sum += texelFetch(InputTexture, clamp(pixel + ivec2(dx, dy), ivec2(0), last) - origin, 0).r;
    }
    float laplacian = sum - 9.0 * texelFetch(InputTexture, pixel - origin, 0).r;
    float e = laplacian * laplacian;
    e = clamp(e / (e + kSlant) * (1.0 + kSlant), 0.0, 1.0);
    outPixel = vec4(e, e, e, 1.0);
}
