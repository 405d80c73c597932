#version 450
// Replaces an X-Trans site that is far brighter than the four nearest sites of its colour. Dark sites stay: with so
// few neighbours of one colour, a dark one is as likely detail as a fault. The site's place in the pattern is taken in
// the sensor's own phase; at the mosaic's edges the taps are clamped to its nearest pixel.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 fTexCoord;
layout(location = 0) out vec4 outPixel;

// For each place of the block: four sites of the same colour, and whether a site there is hot at three times the
// brightest of them (the places whose nearest same-coloured sites lie further away) or already at twice.
const ivec2 kSameColor[36] = ivec2[](
    ivec2(-1, -1), ivec2(1, 0), ivec2(1, 1), ivec2(0, 1),    ivec2(1, -1), ivec2(-1, 0), ivec2(-1, 1), ivec2(0, 1),
    ivec2(-2, -1), ivec2(2, -1), ivec2(-1, 2), ivec2(1, 2),  ivec2(-1, 1), ivec2(1, 0), ivec2(0, -1), ivec2(1, -1),
    ivec2(1, 1), ivec2(-1, -1), ivec2(-1, 0), ivec2(0, -1),  ivec2(-1, -2), ivec2(1, -2), ivec2(-2, 1), ivec2(2, 1),
    ivec2(-1, -2), ivec2(-1, 2), ivec2(2, -1), ivec2(2, 1),  ivec2(1, -2), ivec2(1, 2), ivec2(-2, -1), ivec2(-2, 1),
    ivec2(-1, -1), ivec2(1, -1), ivec2(-1, 1), ivec2(1, 1));
const bool kFarPlace[9] = bool[](false, false, true, false, false, true, true, true, false);

// A site `v` brighter than twice the brightest `high` of its neighbours takes that neighbour's value.
float fixHot(float v, float high)
{
    return v > 2.0 * high ? high : v;
}

// The same for a site whose same-coloured neighbours lie further away: three times the brightest.
float fixHotC(float v, float high)
{
    return v > 3.0 * high ? high : v;
}

void main()
{
    ivec2 site = mosaicSite(fTexCoord, uTextureSize, uTextureOrigin);
    ivec2 origin = ivec2(round(uTextureOrigin));
    int place = xtransPlace(patternPlace(site, uSitePhase));
    float c = mosaicClamped(InputTexture, site, origin);
    float high = 0.0;
    for (int i = 0; i < 4; ++i)
        high = max(high, mosaicClamped(InputTexture, site + kSameColor[place * 4 + i], origin));
    float repaired = kFarPlace[place] ? fixHotC(c, high) : fixHot(c, high);
    outPixel = vec4(repaired, repaired, repaired, 1.0);
}
