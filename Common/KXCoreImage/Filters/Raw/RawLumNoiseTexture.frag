#version 450
// The second pass of the luminance noise reduction: how textured the narrow mean is around each pixel, from 0 where
// it is flat, in the fourth channel.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
    float Strength;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

void main()
{
    float narrow[9];
    float mean = 0.0;
    for (int i = 0; i < 9; ++i) {
        narrow[i] = texture(InputTexture, textureCoord + uPixelStep * vec2(i % 3 - 1, i / 3 - 1)).b;
        mean += narrow[i] / 3.0 / 3.0;
    }
    float deviation = 0.0;
    for (int i = 0; i < 9; ++i)
        deviation += abs(narrow[i] - mean) / 9.0;
    vec4 c = texture(InputTexture, textureCoord);
    outPixel = vec4(c.rgb, deviation > 0.0 ? pow(deviation, Strength) : 0.0);
}
