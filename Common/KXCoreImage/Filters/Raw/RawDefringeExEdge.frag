#version 450
// The first step of the extended defringe: the luma's Laplacian, from 0 to 1, in the fourth channel.

layout(binding = 1) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 1) in vec2 coordM1M1;
layout(location = 2) in vec2 coord0M1;
layout(location = 3) in vec2 coord1M1;
layout(location = 4) in vec2 coordM10;
layout(location = 5) in vec2 coord10;
layout(location = 6) in vec2 coordM11;
layout(location = 7) in vec2 coord01;
layout(location = 8) in vec2 coord11;
layout(location = 0) out vec4 outPixel;

void main()
{
    vec3 c = texture(InputTexture, textureCoord).rgb;
    float sum = texture(InputTexture, coordM1M1).r;
    sum += texture(InputTexture, coord0M1).r;
    sum += texture(InputTexture, coord1M1).r;
    sum += texture(InputTexture, coordM10).r;
    sum += texture(InputTexture, coord10).r;
    sum += texture(InputTexture, coordM11).r;
    sum += texture(InputTexture, coord01).r;
    sum += texture(InputTexture, coord11).r;
    outPixel = vec4(c, clamp(sum - 8.0 * c.r, 0.0, 1.0));
}
