#version 450
// Mixes the luma towards a small surface blur where the edges allow, and the chroma towards a larger one.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uDetailAmount;
    float uLumaAmount;
    float uColorAmount;
    int uShowEdgesOnly;
    int uShowLumaOnly;
};
INPUT(0) sampler2D uOrigImage;
INPUT(1) sampler2D uLumaBlurImage;
INPUT(2) sampler2D uColorBlurImage;
INPUT(3) sampler2D uEdgeImage;
TEXCOORD(1) fLumaTexCoord;
TEXCOORD(2) fColorTexCoord;
TEXCOORD(3) fEdgeTexCoord;

void main()
{
    vec4 p = texture(uOrigImage, fTexCoord);
    vec3 sobel = texture(uEdgeImage, fEdgeTexCoord).rgb * min(0.125, uDetailAmount * 0.25);
    float gain = max(0.0, uDetailAmount - 0.5) * 2.0;
    float edge = clamp(gain + max(sobel.r, max(sobel.g, sobel.b)), 0.0, 1.0);
    vec3 rgb;
    if (uShowEdgesOnly == 1) {
        rgb = vec3(edge);
    } else {
        vec3 image = RGBtoYCbCr(p.rgb);
        float l = uLumaAmount * (1.0 - edge);
        float y = image.x * (1.0 - l) + RGBtoYCbCr(texture(uLumaBlurImage, fLumaTexCoord).rgb).x * l;
        if (uShowLumaOnly == 1) {
            rgb = vec3(y);
        } else {
            vec2 chroma = mix(image.yz, RGBtoYCbCr(texture(uColorBlurImage, fColorTexCoord).rgb).yz, uColorAmount);
            rgb = clamp(YCbCrtoRGB(vec3(y, chroma)), 0.0, 1.0);
        }
    }
    outPixel = vec4(rgb, 1.0);
}
