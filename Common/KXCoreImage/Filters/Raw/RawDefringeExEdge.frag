#version 450
// The first step of the extended defringe: the luma's Laplacian in the fourth channel.

layout(binding = 1) uniform UBOFrag {
    vec2 uPixelStep;
    vec2 uTextureOrigin;
    vec2 uTextureSize;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

void main()
{
    vec3 c = texture(InputTexture, textureCoord).rgb;
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            if (x != 0 || y != 0)
                sum += texture(InputTexture, textureCoord + uPixelStep * vec2(x, y)).r;
        }
    }
    outPixel = vec4(c, sum - 8.0 * c.r);
}
