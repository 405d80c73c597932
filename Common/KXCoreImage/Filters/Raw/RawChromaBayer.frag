#version 450
// Red and blue of every Bayer site from the mosaic and the green plane: each follows green by its difference from
// green at the nearest sites of its colour.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D GreenTexture;
layout(binding = 3) uniform sampler2D RawTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 1) in vec2 centerOffset;
layout(location = 0) out vec4 outPixel;

ivec2 gSite;
ivec2 gSize;
ivec2 gCenter;

// The balanced colour of a site less its green.
float difference(int dx, int dy)
{
    ivec2 folded = mosaicFold(gSite + ivec2(dx, dy), gSize, 2);
    float raw = texelFetch(RawTexture, folded + gCenter - ivec2(round(uTextureOrigin1)), 0).r;
    float green = texelFetch(GreenTexture, folded - ivec2(round(uTextureOrigin)), 0).r;
    ivec2 place = patternPlace(folded, uSitePhase);
    float gain = bayerIsGreen(place) ? 1.0 : (place.x & 1) == 1 ? uSiteGains.x : uSiteGains.z;
    return raw * gain - green;
}

void main()
{
    gSite = sitePosition(textureCoord, uTextureSize, uTextureOrigin);
    gSize = ivec2(uSensorSize);
    gCenter = ivec2(round(centerOffset * uTextureSize));
    float g = siteAt(GreenTexture, gSite, ivec2(round(uTextureOrigin)), gSize, 2);
    ivec2 place = patternPlace(gSite, uSitePhase);
    bool onGreen = bayerIsGreen(place);
    float own;
    float other;
    if (onGreen) {
        own = g + (difference(-1, 0) + difference(1, 0)) / 2.0;
        other = g + (difference(0, -1) + difference(0, 1)) / 2.0;
    } else {
        own = g + difference(0, 0);
        other = g + (difference(-1, -1) + difference(1, -1) + difference(-1, 1) + difference(1, 1)) / 4.0;
    }
    // Odd rows of the pattern hold red sites, even ones blue.
    bool redRow = (place.y & 1) == 1;
    float red = (redRow ? own : other) / uSiteGains.x;
    float blue = (redRow ? other : own) / uSiteGains.z;
    outPixel = vec4(clamp(red, 0.0, 1.0), clamp(g, 0.0, 1.0), clamp(blue, 0.0, 1.0), 1.0);
}
