#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsFocusFusion.glsl"

UNIFORMS
{
    int uNumInputImages;
    int uInputLevel;
    bool uShowSegments;
    float uB;
    vec4 uTexRect;
    vec4 uSourceRect;
};
TEXCOORD(1) fPosition;
INPUT(0) sampler2D uSegmentImage;
INPUT(1) sampler2D uInputImage0;
INPUT(2) sampler2D uInputImage1;
INPUT(3) sampler2D uInputImage2;
INPUT(4) sampler2D uInputImage3;
INPUT(5) sampler2D uInputImage4;
INPUT(6) sampler2D uInputImage5;
INPUT(7) sampler2D uInputImage6;
INPUT(8) sampler2D uInputImage7;
INPUT(9) sampler2D uInputImage8;
INPUT(10) sampler2D uInputImage9;
INPUT(11) sampler2D uInputImage10;
INPUT(12) sampler2D uInputImage11;
INPUT(13) sampler2D uInputImage12;
INPUT(14) sampler2D uInputImage13;

vec4 sourceTexel(int k, ivec2 pixel)
{
    switch (k) {
    case 0: return texelFetch(uInputImage0, pixel, 0);
    case 1: return texelFetch(uInputImage1, pixel, 0);
    case 2: return texelFetch(uInputImage2, pixel, 0);
    case 3: return texelFetch(uInputImage3, pixel, 0);
    case 4: return texelFetch(uInputImage4, pixel, 0);
    case 5: return texelFetch(uInputImage5, pixel, 0);
    case 6: return texelFetch(uInputImage6, pixel, 0);
    case 7: return texelFetch(uInputImage7, pixel, 0);
    case 8: return texelFetch(uInputImage8, pixel, 0);
    case 9: return texelFetch(uInputImage9, pixel, 0);
    case 10: return texelFetch(uInputImage10, pixel, 0);
    case 11: return texelFetch(uInputImage11, pixel, 0);
    case 12: return texelFetch(uInputImage12, pixel, 0);
    case 13: return texelFetch(uInputImage13, pixel, 0);
    }
    return vec4(0.0);
}

// -1 where the place lies outside the labels: such a vote counts for nothing.
int labelAt(ivec2 place)
{
    if (any(lessThan(place, ivec2(0))) || any(greaterThanEqual(place, textureSize(uSegmentImage, 0))))
        return -1;
    return FocusFusionLabel(texelFetch(uSegmentImage, place, 0).r, uNumInputImages);
}

float leaderboard[14];

void vote(int label, float weight)
{
    if (label >= 0 && label < 14)
        leaderboard[label] += weight;
}

int calcBestFitIndex(int label)
{
    int winner = label;
    float bestFitCount = 0.0;
    for (int i = 0; i < 14; ++i)
        if (leaderboard[i] > bestFitCount) {
            bestFitCount = leaderboard[i];
            winner = i;
        }
    return winner;
}

void main()
{
    const ivec2 p = ivec2(floor(fPosition - uTexRect.xy));
    const ivec2 sourcePixel = ivec2(floor(fPosition - uSourceRect.xy));
    const ivec2 levelSize = ivec2(uTexRect.zw / exp2(float(uInputLevel - 1)));
    const ivec2 halfSize = ivec2(vec2(levelSize) * 0.5);
    const bool inLL = p.x < halfSize.x && p.y < halfSize.y;
    int winner = labelAt(p);
    if (inLL) {
        for (int i = 0; i < 14; ++i)
            leaderboard[i] = 0.0;
        vote(winner, 1.0);
        vote(labelAt(p + ivec2(0, halfSize.y)), uB * 1.5);
        vote(labelAt(p + ivec2(halfSize.x, 0)), uB * 1.5);
        vote(labelAt(p + halfSize), uB * 1.5);
        winner = calcBestFitIndex(winner);
    }
    const bool known = winner >= 0 && winner < uNumInputImages;
    if (uShowSegments)
        outPixel = inLL ? vec4(vec3(known ? float(winner) / float(uNumInputImages) : 0.0), 1.0) : vec4(0.5);
    else
        outPixel = known ? sourceTexel(winner, sourcePixel) : vec4(0.0);
}
