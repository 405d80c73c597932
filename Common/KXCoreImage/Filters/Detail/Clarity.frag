#version 450
// Lays the luma under its high pass with the overlay rule.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uAmount;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBlurredGrayImage;
TEXCOORD(1) fBlurredCoord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    float b = texture(uBlurredGrayImage, fBlurredCoord).r;
    vec3 ycc = RGBtoYCbCr(p.rgb);
    float l = uAmount * (ycc.x - b) + 0.5;
    ycc.x = ycc.x < 0.5 ? 2.0 * l * ycc.x : 2.0 * (l + ycc.x - l * ycc.x) - 1.0;
    outPixel = vec4(clamp(YCbCrtoRGB(ycc), 0.0, 1.0), p.a);
}
