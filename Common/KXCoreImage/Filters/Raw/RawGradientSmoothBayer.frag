#version 450
// Smooths the green plane of a Bayer sensor: flat areas get the mean of the three by three block, textured ones an
// average that leans on the site itself.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

// The squared deviation at which an area counts as half flat and half textured.
const float kTextureThreshold = 0.00005;

void main()
{
    ivec2 site = sitePosition(textureCoord, uTextureSize, uTextureOrigin);
    ivec2 origin = ivec2(round(uTextureOrigin));
    ivec2 size = ivec2(uSensorSize);
    float s[9];
    for (int i = 0; i < 9; ++i)
        s[i] = siteAt(InputTexture, site + ivec2(i % 3 - 1, i / 3 - 1), origin, size, 2);
    float cross = s[3] + s[5] + s[1] + s[7];
    float mean = (cross + s[4] + s[0] + s[2] + s[6] + s[8]) * (1.0 / 9.0);
    float deviation = 0.0;
    for (int i = 0; i < 9; ++i)
        deviation += abs(s[i] - mean);
    deviation *= 1.0 / 9.0;
    deviation *= deviation;
    float smoothed = mix(mean, (cross + 4.0 * s[4]) / 8.0, deviation / (deviation + kTextureThreshold));
    outPixel = vec4(clamp(smoothed, 0.0, 1.0), 0.0, 0.0, 1.0);
}
