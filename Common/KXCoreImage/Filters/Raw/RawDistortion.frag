#version 450
// Undoes a lens's radial distortion: each pixel is resampled, with a radial Lanczos filter of radius 3, from where
// the lens drew it. A pixel's position is that of its lower right corner, as in the RAW library.

layout(binding = 1) uniform UBOFrag {
    vec2 Offset; // From a texel's position in the texture to that of its lower right corner in the picture.
    vec2 Size;   // The picture's, which the model spans.
    vec2 TextureSize;
    vec2 PixelSize;
    float Range; // The model's, in which its tables were built.
    float Scale;
    int Model;
    float ParamA;
    float ParamB;
    float ParamC;
    float ParamD;
    float CropScale;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

#include "Platform/Effects/KXEffectsPi.glsl"

const int kRadius = 3;
const float kPhases = 32.0;

float lensCorrection(float r2)
{
    float r = sqrt(r2);
    if (Model == 0)
        return (ParamA * r2 + ParamC) * r + ParamB * r2 + 1.0 - ParamA - ParamB - ParamC;
    if (Model == 1)
        return 1.0 - ParamA + ParamA * r2;
    if (Model == 2)
        return 1.0 + r2 * (ParamA + r2 * ParamB);
    return ParamA + r2 * (ParamB + r2 * (ParamC + r2 * ParamD));
}

float radialLanczos(float distance)
{
    float angle = kPi * distance;
    return distance == 0.0 ? 1.0
         : distance < float(kRadius) ? float(kRadius) * sin(angle) * sin(angle / float(kRadius)) / (angle * angle)
                                     : 0.0;
}

// A pixel of the picture, the nearest edge pixel beyond its edges.
vec4 texel(ivec2 pixel)
{
    ivec2 held = clamp(pixel, ivec2(0), ivec2(Size) - 1);
    return texelFetch(InputTexture, held - ivec2(round(Offset - 0.5)), 0);
}

void main()
{
    vec2 pixel = floor(textureCoord * TextureSize + (Offset - 0.5));
    vec2 center = Size / 2.0;
    vec2 offset = pixel + 1.0 - center;
    float radiusPerPixel = 2.0 * CropScale / max(min(Size.x, Size.y) - 1.0, 1.0);
    float factor = lensCorrection(dot(offset, offset) * radiusPerPixel * radiusPerPixel) * Scale;
    vec2 source = clamp(center + offset * factor, vec2(0.0), Size);

    // The window of six by six pixels that starts two before the one that the position follows, at a 32nd of a pixel.
    ivec2 quantized = ivec2(floor((source - 1.0) * kPhases + 0.5));
    ivec2 whole = ivec2(floor(vec2(quantized) / kPhases));
    vec2 phase = vec2(quantized - whole * int(kPhases)) / kPhases;
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int y = 0; y < 2 * kRadius; ++y) {
        for (int x = 0; x < 2 * kRadius; ++x) {
            float weight = radialLanczos(length(vec2(kRadius - 1) + phase - vec2(x, y)));
            sum += weight * texel(whole - (kRadius - 1) + ivec2(x, y));
            total += weight;
        }
    }
    outPixel = vec4(clamp(sum.rgb / total, 0.0, 1.0), 1.0);
}
