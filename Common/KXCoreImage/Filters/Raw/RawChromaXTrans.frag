#version 450
// Red and blue of every X-Trans site from the mosaic and the green plane, by the mean difference from green at the
// nearest sites of each colour.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D GreenTexture;
layout(binding = 3) uniform sampler2D RawTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 10) in vec2 centerOffset;
layout(location = 0) out vec4 outPixel;

// The colours of the pattern, in reading order: 0 red, 1 green, 2 blue.
const int kPattern[36] = int[](1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                               1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1);

// For each place of a block, red and then blue where the two are not exchanged: up to three neighbours of that colour
// (none means the site itself) and their count.
const ivec2 kNeighbors[54] = ivec2[](
    ivec2(-1, 1), ivec2(0, -1), ivec2(0), ivec2(-1, 0), ivec2(1, -1), ivec2(0),
    ivec2(1, 0), ivec2(-1, -1), ivec2(0), ivec2(1, 1), ivec2(0, -1), ivec2(0),
    ivec2(0), ivec2(0), ivec2(0), ivec2(0, 1), ivec2(-1, -1), ivec2(1, -1),
    ivec2(1, 1), ivec2(-1, 0), ivec2(0), ivec2(0, 1), ivec2(-1, -1), ivec2(0),
    ivec2(0, 1), ivec2(1, -1), ivec2(0), ivec2(1, 0), ivec2(-1, 1), ivec2(0),
    ivec2(0, -1), ivec2(-1, 1), ivec2(1, 1), ivec2(0), ivec2(0), ivec2(0),
    ivec2(1, 0), ivec2(-1, 1), ivec2(-1, -1), ivec2(0), ivec2(0), ivec2(0),
    ivec2(0), ivec2(0), ivec2(0), ivec2(-1, 0), ivec2(1, -1), ivec2(1, 1),
    ivec2(1, 0), ivec2(-1, 0), ivec2(0), ivec2(0, 1), ivec2(0, -1), ivec2(0));
const int kCounts[18] = int[](2, 2, 2, 2, 1, 3, 2, 2, 2, 2, 3, 1, 3, 1, 1, 3, 2, 2);

ivec2 gSize;
ivec2 gCenter;

int colorAt(ivec2 site)
{
    ivec2 place = patternPlace(site, uSitePhase);
    return kPattern[siteWrap(place.y, 6) * 6 + siteWrap(place.x, 6)];
}

// The colour less the green a number of pixel steps from the coordinate: the green plane read there and the
// mosaic centerOffset on. A site beyond the sensor's edges repeats the nearest one of its place in the pattern.
float difference(ivec2 offset)
{
    vec2 coord = textureCoord + uPixelStep * vec2(offset);
    ivec2 folded = mosaicFold(sitePosition(coord, uTextureSize, uTextureOrigin), gSize, 6);
    float raw = texelFetch(RawTexture, folded + gCenter - ivec2(round(uTextureOrigin1)), 0).r;
    float green = texelFetch(GreenTexture, folded - ivec2(round(uTextureOrigin)), 0).r;
    return raw - green;
}

void main()
{
    ivec2 site = sitePosition(textureCoord, uTextureSize, uTextureOrigin);
    gSize = ivec2(uSensorSize);
    gCenter = ivec2(round(centerOffset * uTextureSize));
    float g = siteAt(GreenTexture, site, ivec2(round(uTextureOrigin)), gSize, 6);
    ivec2 patterned = patternPlace(site, uSitePhase);
    int place = xtransPlace(patterned);
    bool exchanged = (siteWrap(patterned.x, 6) >= 3) != (siteWrap(patterned.y, 6) >= 3);
    vec3 result = vec3(0.0, g, 0.0);
    for (int color = 0; color <= 2; color += 2) {
        int entry = place * 2 + (((color == 2) != exchanged) ? 1 : 0);
        int count = kCounts[entry];
        float sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += difference(kNeighbors[entry * 3 + i]);
        result[color] = g + sum / float(count);
    }
    outPixel = vec4(clamp(result, 0.0, 1.0), 1.0);
}
