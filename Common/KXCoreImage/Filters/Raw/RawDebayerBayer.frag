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
layout(location = 0) out vec4 outPixel;

const float kTiny = 0.00001;
const float kEpsilon = 0.0001;

ivec2 gSite;
ivec2 gOrigin;
ivec2 gSize;

float at(int dx, int dy)
{
    return mosaicAt(InputTexture, gSite + ivec2(dx, dy), gOrigin, gSize, 2);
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
    gSite = mosaicSite(textureCoord, uTextureSize, uTextureOrigin);
    gOrigin = ivec2(round(uTextureOrigin));
    gSize = ivec2(uSensorSize);
    ivec2 place = patternPlace(gSite, uSitePhase);
    if (bayerIsGreen(place)) {
        outPixel = vec4(at(0, 0), 0.0, 0.0, 1.0);
        return;
    }
    // Red and blue sites are balanced against green, or every grey edge would get a coloured fringe.
    float gain = (place.x & 1) == 1 ? uSiteGains.x : uSiteGains.z;
    float c = at(0, 0) * gain;
    float l1 = at(-1, 0), l2 = at(-2, 0) * gain, l3 = at(-3, 0);
    float r1 = at(1, 0), r2 = at(2, 0) * gain, r3 = at(3, 0);
    float u1 = at(0, -1), u2 = at(0, -2) * gain, u3 = at(0, -3);
    float d1 = at(0, 1), d2 = at(0, 2) * gain, d3 = at(0, 3);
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
