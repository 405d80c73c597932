#version 450
// Smooths the green plane of a Bayer sensor: flat areas get the mean of the three by three block, textured ones an
// average that leans on the site itself.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 1) in vec2 coordM10;
layout(location = 2) in vec2 coord0M1;
layout(location = 3) in vec2 coord10;
layout(location = 4) in vec2 coord01;
layout(location = 5) in vec2 coordM1M1;
layout(location = 6) in vec2 coord11;
layout(location = 7) in vec2 coordM11;
layout(location = 8) in vec2 coord1M1;
layout(location = 0) out vec4 outPixel;

// The squared deviation at which an area counts as half flat and half textured.
const float kTextureThreshold = 0.00005;

// The green plane at a coordinate; a site beyond the sensor's edges repeats the nearest one of its place in the
// pattern.
float at(vec2 coord)
{
    return siteAt(InputTexture, sitePosition(coord, uTextureSize, uTextureOrigin), ivec2(round(uTextureOrigin)),
                  ivec2(uSensorSize), 2);
}

void main()
{
    // The three by three block in reading order.
    float s[9] = float[](at(coordM1M1), at(coord0M1), at(coord1M1), at(coordM10), at(textureCoord), at(coord10),
                         at(coordM11), at(coord01), at(coord11));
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
