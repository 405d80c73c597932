#version 450
// Mixes each pixel towards the mean of jittered samples on the ray from the centre through it. Places are in image
// coordinates; each input is read through its own texture's origin and size. The jitter comes from a hash of the
// pixel's place, which Platform/Effects/KXEffectsBlur.cpp computes alike.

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

vec4 inputAt(vec2 place)
{
    return texture(uInputImage, (place - uTextureOrigin) / uTextureSize);
}

float maskAt(vec2 place)
{
    return mix(1.0, texture(uMaskImage, (place - uMaskOrigin) / uMaskSize).r, uHasMask);
}

void main()
{
    vec2 place = uTextureOrigin + fTexCoord * uTextureSize;
    ivec2 pixel = ivec2(floor(place));
    int r = int(hashBits(uint(pixel.x) ^ hashBits(uint(pixel.y))) | 1u);
    vec2 offset = place - uCenter;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < uSteps; ++i) {
        r *= 987654321;
        float a = uZoom.x * (float(i) + float(r) * 2.3283064365386963e-10) + uZoom.y;
        vec2 at = place + offset * a;
        sum += inputAt(at) * maskAt(at);
    }
    vec4 v = texture(uInputImage, fTexCoord);
    outPixel = vec4(mix(v.rgb, sum.rgb / (sum.a + 0.001), uAmount * maskAt(place)), v.a);
}
