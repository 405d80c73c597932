#version 450
// The green of every Bayer site. At a red or blue site, each of the four directions suggests a green from the ratio
// of the colours along it; the evenest direction wins, and where the directions disagree the one nearest to the site
// takes over. The result stays within the four green neighbours.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 1) in vec2 coord0;
layout(location = 2) in vec2 coord1;
layout(location = 3) in vec2 coord2;
layout(location = 4) in vec2 coord3;
layout(location = 5) in vec2 coord4;
layout(location = 6) in vec2 coord5;
layout(location = 7) in vec2 coord6;
layout(location = 8) in vec2 coord7;
layout(location = 9) in vec2 coord8;
layout(location = 10) in vec2 coord9;
layout(location = 11) in vec2 coord10;
layout(location = 12) in vec2 coord11;
layout(location = 0) out vec4 outPixel;

const float kTiny = 0.00001;
const float kEpsilon = 0.0001;

ivec2 gOrigin;
ivec2 gSize;

// The mosaic at a coordinate; a site beyond the sensor's edges repeats the nearest one of its place in the pattern.
float at(vec2 coord)
{
    return mosaicAt(InputTexture, mosaicSite(coord, uTextureSize, uTextureOrigin), gOrigin, gSize, 2);
}

// The green of one direction, and how uneven the direction is.
vec2 estimate(float c0, float c1, float c2, float g0, float g1, float g2, float ratio)
{
    float color = (c0 + c1 + 0.5 * c2) * 0.4;
    float green = (g0 + g1) * 0.5;
    float expected = green * ratio;
    float colorVariation = abs(expected - c0) + abs(expected - c1) + abs(expected - c2);
    float greenVariation = abs(green - g0) + abs(green - g1) + abs(green - g2);
    float plain = (0.25 * g0 + g1 + 0.75 * g2) * 0.5;
    return vec2(c0 * green / (color + kTiny) * 0.75 + plain * 0.25, 3.0 * colorVariation + greenVariation);
}

vec2 evener(vec2 first, vec2 second)
{
    return second.y < first.y ? second : first;
}

float nearer(float first, float second, float target)
{
    return abs(second - target) < abs(first - target) ? second : first;
}

void main()
{
    gOrigin = ivec2(round(uTextureOrigin));
    gSize = ivec2(uSensorSize);
    ivec2 place = patternPlace(mosaicSite(textureCoord, uTextureSize, uTextureOrigin), uSitePhase);
    if (bayerIsGreen(place)) {
        outPixel = vec4(at(textureCoord), 0.0, 0.0, 1.0);
        return;
    }
    float c = at(textureCoord);
    float l1 = at(coord0), l2 = at(coord1), l3 = at(coord2);
    float r1 = at(coord3), r2 = at(coord4), r3 = at(coord5);
    float u1 = at(coord6), u2 = at(coord7), u3 = at(coord8);
    float d1 = at(coord9), d2 = at(coord10), d3 = at(coord11);
    float ratio = (l2 + c + r2 + u2 + d2) * 0.2 / ((l1 + l3 + r1 + r3 + u1 + u3 + d1 + d3) / 8.0 + kTiny);

    vec2 left = estimate(c, c, l2, r1, l1, l3, ratio);
    vec2 right = estimate(c, c, r2, l1, r1, r3, ratio);
    vec2 up = estimate(c, c, u2, d1, u1, u3, ratio);
    vec2 below = estimate(c, d2, c, u1, d1, d3, ratio);
    vec2 best = evener(evener(left, right), evener(up, below));
    float worst = max(max(left.y, right.y), max(up.y, below.y));
    float nearest = nearer(nearer(left.x, right.x, c), nearer(up.x, below.x, c), c);

    float doubt = min(1.0, best.y / ((worst + kEpsilon) * (1.0 + 20.0 * abs(nearest - c))));
    doubt *= doubt;
    float green = mix(best.x, nearest, doubt);
    green = min(max(green, min(min(l1, r1), min(u1, d1))), max(max(l1, r1), max(u1, d1)));
    outPixel = vec4(clamp(green, 0.0, 1.0), 0.0, 0.0, 1.0);
}
