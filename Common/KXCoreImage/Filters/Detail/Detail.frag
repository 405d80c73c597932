#version 450
// Moves the pixel away from, or towards, itself with its luma replaced by the smoothed one.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uAmount;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uGrayBlurImage;
TEXCOORD(1) fTexCoordBlur;

vec3 Detail(vec3 rgb, vec3 smoothed, float amount)
{
    vec3 ycc = RGBtoYCbCr(rgb);
    ycc.x = smoothed.x;
    vec3 s = YCbCrtoRGB(ycc);
    return clamp(rgb + (-2.0 * amount) * (s - rgb), 0.0, 1.0);
}

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    outPixel = vec4(Detail(p.rgb, texture(uGrayBlurImage, fTexCoordBlur).rgb, uAmount), p.a);
}
