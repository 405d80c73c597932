#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uBlack;
    float uWhite;
    float uBlackMin;
    float uWhiteMax;
};
INPUT(0) sampler2D uInputImage;

float window(float v)
{
    float below = SafeSmoothstep(uBlackMin, uBlack, v);
    float above = 1.0 - SafeSmoothstep(uWhite, uWhiteMax, v);
    return v * min(below, above);
}

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(window(pixel.r), window(pixel.g), window(pixel.b), pixel.a);
}
