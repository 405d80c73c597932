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
layout(location = 1) in vec2 coordM1M1;
layout(location = 2) in vec2 coord1M1;
layout(location = 3) in vec2 coordM11;
layout(location = 4) in vec2 coord11;
layout(location = 5) in vec2 coord10;
layout(location = 6) in vec2 coord0M1;
layout(location = 7) in vec2 coordM10;
layout(location = 8) in vec2 coord01;
layout(location = 9) in vec2 coord00;
layout(location = 10) in vec2 centerOffset;
layout(location = 0) out vec4 outPixel;

ivec2 gSize;
ivec2 gCenter;

// The colour less the green at a coordinate: the green plane read there and the mosaic centerOffset on. A
// site beyond the sensor's edges repeats the nearest one of its place in the pattern.
float difference(vec2 coord)
{
    ivec2 folded = mosaicFold(sitePosition(coord, uTextureSize, uTextureOrigin), gSize, 2);
    float raw = texelFetch(RawTexture, folded + gCenter - ivec2(round(uTextureOrigin1)), 0).r;
    float green = texelFetch(GreenTexture, folded - ivec2(round(uTextureOrigin)), 0).r;
    return raw - green;
}

void main()
{
    ivec2 site = sitePosition(coord00, uTextureSize, uTextureOrigin);
    gSize = ivec2(uSensorSize);
    gCenter = ivec2(round(centerOffset * uTextureSize));
    float g = siteAt(GreenTexture, site, ivec2(round(uTextureOrigin)), gSize, 2);
    ivec2 place = patternPlace(site, uSitePhase);
    bool onGreen = bayerIsGreen(place);
    float own;
    float other;
    if (onGreen) {
        own = g + (difference(coordM10) + difference(coord10)) / 2.0;
        other = g + (difference(coord0M1) + difference(coord01)) / 2.0;
    } else {
        own = g + difference(coord00);
        other = g + (difference(coordM1M1) + difference(coord1M1) + difference(coordM11) + difference(coord11)) / 4.0;
    }
    // Odd rows of the pattern hold red sites, even ones blue.
    bool redRow = (place.y & 1) == 1;
    float red = redRow ? own : other;
    float blue = redRow ? other : own;
    outPixel = vec4(clamp(red, 0.0, 1.0), clamp(g, 0.0, 1.0), clamp(blue, 0.0, 1.0), 1.0);
}
