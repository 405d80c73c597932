#version 450
// Smooths the green plane of an X-Trans sensor along the flattest of the four lines through each site.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

// The unevenness of a line through the centre, and its value.
vec2 lineThrough(float p, float center, float q)
{
    return vec2(abs(p - q) + abs(p - center) + abs(q - center), (p + q + 2.0 * center) / 4.0);
}

vec2 flatter(vec2 first, vec2 second)
{
    return second.x < first.x ? second : first;
}

void main()
{
    // The three by three block in reading order, a pixel step apart; a site beyond the sensor's edges repeats the
    // nearest one of its place in the pattern.
    float s[9];
    for (int i = 0; i < 9; ++i) {
        vec2 coord = textureCoord + uPixelStep * vec2(i % 3 - 1, i / 3 - 1);
        s[i] = siteAt(InputTexture, sitePosition(coord, uTextureSize, uTextureOrigin), ivec2(round(uTextureOrigin)),
                      ivec2(uSensorSize), 6);
    }
    vec2 diagonal = flatter(lineThrough(s[0], s[4], s[8]), lineThrough(s[2], s[4], s[6]));
    vec2 straight = flatter(lineThrough(s[1], s[4], s[7]), lineThrough(s[3], s[4], s[5]));
    outPixel = vec4(clamp(flatter(diagonal, straight).y, 0.0, 1.0), 0.0, 0.0, 1.0);
}
