#version 450
// The first pass of the luminance noise reduction: the luma, and its means over nine by nine and three by three pixels.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

const int kWideReach = 4;

void main()
{
    float wide = 0.0;
    float narrow = 0.0;
    for (int y = -kWideReach; y <= kWideReach; ++y) {
        for (int x = -kWideReach; x <= kWideReach; ++x) {
            float v = texture(InputTexture, textureCoord + uPixelStep * vec2(x, y)).r;
            wide += v;
            if (abs(x) <= 1 && abs(y) <= 1)
                narrow += v;
        }
    }
    float share = 1.0 / float(2 * kWideReach + 1);
    outPixel = vec4(texture(InputTexture, textureCoord).r, wide * share * share, narrow / 9.0, 0.0);
}
