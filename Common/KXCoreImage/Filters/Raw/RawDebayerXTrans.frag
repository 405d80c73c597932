#version 450
// The green of every X-Trans site: at a red or blue site, the site times the ratio of the greens around it to the
// sites of its own colour, kept within its three nearest greens.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

const float kTiny = 0.00001;

// For the places 2, 5, 7 and 6 of a block: six greens, the first three of which bound the result, and five sites of
// the centre's colour.
const ivec2 kGreens[24] = ivec2[](
    ivec2(0, -1), ivec2(-1, 0), ivec2(1, 0), ivec2(-1, 1), ivec2(1, 1), ivec2(0, 2),
    ivec2(0, 1), ivec2(-1, 0), ivec2(1, 0), ivec2(-1, -1), ivec2(1, -1), ivec2(0, -2),
    ivec2(1, 0), ivec2(0, -1), ivec2(0, 1), ivec2(-1, -1), ivec2(-1, 1), ivec2(-2, 0),
    ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1), ivec2(1, 1), ivec2(1, -1), ivec2(2, 0));
const ivec2 kSameColor[20] = ivec2[](
    ivec2(0, -2), ivec2(-2, -1), ivec2(2, -1), ivec2(-1, 2), ivec2(1, 2),
    ivec2(0, 2), ivec2(-2, 1), ivec2(2, 1), ivec2(-1, -2), ivec2(1, -2),
    ivec2(2, 0), ivec2(1, -2), ivec2(1, 2), ivec2(-2, -1), ivec2(-2, 1),
    ivec2(-2, 0), ivec2(-1, 2), ivec2(-1, -2), ivec2(2, 1), ivec2(2, -1));

ivec2 gOrigin;
ivec2 gSize;

// The mosaic a number of pixel steps from the coordinate; a site beyond the sensor's edges repeats the nearest one of
// its place in the pattern.
float at(ivec2 offset)
{
    vec2 coord = textureCoord + uPixelStep * vec2(offset);
    return mosaicAt(InputTexture, mosaicSite(coord, uTextureSize, uTextureOrigin), gOrigin, gSize, 6);
}

void main()
{
    gOrigin = ivec2(round(uTextureOrigin));
    gSize = ivec2(uSensorSize);
    int place = xtransPlace(patternPlace(mosaicSite(textureCoord, uTextureSize, uTextureOrigin), uSitePhase));
    int group = place == 2 ? 0 : place == 5 ? 1 : place == 7 ? 2 : place == 6 ? 3 : -1;
    float c = at(ivec2(0, 0));
    if (group < 0) {
        outPixel = vec4(c, 0.0, 0.0, 1.0);
        return;
    }
    float greens = 0.0;
    float low = 1e30;
    float high = -1e30;
    for (int i = 0; i < 6; ++i) {
        float g = at(kGreens[group * 6 + i]);
        greens += g;
        if (i < 3) {
            low = min(low, g);
            high = max(high, g);
        }
    }
    float same = 0.0;
    for (int i = 0; i < 5; ++i)
        same += at(kSameColor[group * 5 + i]);
    float green = c * (greens / 6.0) / (same / 5.0 + kTiny);
    outPixel = vec4(clamp(min(max(green, low), high), 0.0, 1.0), 0.0, 0.0, 1.0);
}
