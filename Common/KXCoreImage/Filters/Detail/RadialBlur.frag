#version 450
// Mixes each pixel towards the mean of jittered samples on the ray from the centre through it, in the input's texture
// coordinates. The mask is read at the same place of the image through its own texture's origin and size. The jitter
// comes from a hash of the pixel's place, which Platform/Effects/KXEffectsBlur.cpp computes alike.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uHasMask;
    int uSteps;
    vec2 uZoom;
    float uAmount;
    vec2 uCenter;
    vec2 uTextureOrigin;
    vec2 uTextureSize;
    vec2 uMaskOrigin;
    vec2 uMaskSize;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uMaskImage;

uint hashBits(uint x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

float maskAt(vec2 uv)
{
    vec2 place = uTextureOrigin + uv * uTextureSize;
    return mix(1.0, texture(uMaskImage, (place - uMaskOrigin) / uMaskSize).r, uHasMask);
}

void main()
{
    vec2 t = fTexCoord;
    ivec2 pixel = ivec2(floor(uTextureOrigin + t * uTextureSize));
    int r = int(hashBits(uint(pixel.x) ^ hashBits(uint(pixel.y))) | 1u);
    vec2 offset = t - uCenter;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < uSteps; ++i) {
        r *= 987654321;
        float a = uZoom.x * (float(i) + float(r) * 2.3283064365386963e-10) + uZoom.y;
        vec2 uv = t + offset * a;
        sum += texture(uInputImage, uv) * maskAt(uv);
    }
    vec4 v = texture(uInputImage, t);
    outPixel = vec4(mix(v.rgb, sum.rgb / (sum.a + 0.001), uAmount * maskAt(t)), v.a);
}
