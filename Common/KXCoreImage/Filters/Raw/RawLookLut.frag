#version 450
// The look profile's 3-D table over a picture held in YCbCr (Cb and Cr centred on 0): the table maps the pixel's RGB,
// clamped to its range, and the result goes back to YCbCr.
#include "Common/KXCoreImage/Filters/Raw/RawColor.glsl"

layout(binding = 1) uniform UBOFrag {
    float Dimension;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 5) uniform sampler3D LookLUT;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

// Full-range BT.601.
vec3 rgbOfYCbCr(vec3 c)
{
    return vec3(c.x + 1.402 * c.z, c.x - 0.34414 * c.y - 0.71414 * c.z, c.x + 1.772 * c.y);
}

vec3 yCbCrOfRGB(vec3 c)
{
    return vec3(dot(c, vec3(0.299, 0.587, 0.114)), dot(c, vec3(-0.168736, -0.331264, 0.5)),
                dot(c, vec3(0.5, -0.418688, -0.081312)));
}

void main()
{
    vec4 pixel = texture(InputTexture, textureCoord);
    vec3 v = clamp(rgbOfYCbCr(pixel.rgb), 0.0, 1.0);
    v = rawTrilinear(LookLUT, Dimension, v);
    outPixel = vec4(yCbCrOfRGB(v), pixel.a);
}
