#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uShadowStrength;
    float uHilightStrength;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uGrayBlurImage;
TEXCOORD(1) fTexCoordBlur;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    float g = texture(uGrayBlurImage, fTexCoordBlur).r;
    float h = -uHilightStrength * g * g * g;
    float s = uShadowStrength * (1.0 - g) * (1.0 - g) * (1.0 - g);
    vec3 x = pixel.rgb;
    vec3 xH = vec3(SafePow(x.r, 2.5), SafePow(x.g, 2.5), SafePow(x.b, 2.5));
    vec3 xS = 1.0 - vec3(SafePow(1.0 - x.r, 2.5), SafePow(1.0 - x.g, 2.5), SafePow(1.0 - x.b, 2.5));
    outPixel = vec4(clamp(xS * s + xH * h + x * (1.0 - s - h), 0.0, 1.0), pixel.a);
}
