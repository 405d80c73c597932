#version 450
// Moves the luma away from the three blurred lumas of the maps, which a 7 x 7 Gaussian smooths after their
// enlargement.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    vec4 uAmounts;
    vec2 uPixStep;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBlurredImage;
TEXCOORD(1) fTexCoordBlurred;

vec4 GaussianBlur1p(vec2 coord, vec2 step)
{
    vec4 sum = vec4(0.0);
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            sum += texture(uBlurredImage, coord + vec2(x, y) * step) * exp(-0.5 * float(x * x + y * y));
    return sum * 0.15924112;
}

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec4 blurred = GaussianBlur1p(fTexCoordBlurred, uPixStep);
    vec3 ycc = RGBtoYCbCr(pixel.rgb);
    ycc.x = clamp(ycc.x - dot(blurred - vec4(ycc.x), uAmounts), 0.0, 1.0);
    outPixel = vec4(clamp(YCbCrtoRGB(ycc), 0.0, 1.0), pixel.a);
}
