#version 450
// Replaces a Bayer site that is far brighter, or far darker, than the eight nearest sites of its colour. At the
// mosaic's edges the taps are clamped to its nearest pixel.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 fTexCoord;
layout(location = 0) out vec4 outPixel;

void main()
{
    ivec2 site = mosaicSite(fTexCoord, uTextureSize, uTextureOrigin);
    ivec2 origin = ivec2(round(uTextureOrigin));
    float c = mosaicClamped(InputTexture, site, origin);
    float high = 0.0;
    float low = 1e30;
    for (int dy = -2; dy <= 2; dy += 2) {
        for (int dx = -2; dx <= 2; dx += 2) {
            if (dx == 0 && dy == 0)
                continue;
            float v = mosaicClamped(InputTexture, site + ivec2(dx, dy), origin);
            high = max(high, v);
            low = min(low, v);
        }
    }
    float repaired = c < 0.25 * low ? low : c > 1.5 * high ? high : c;
    outPixel = vec4(repaired, repaired, repaired, 1.0);
}
