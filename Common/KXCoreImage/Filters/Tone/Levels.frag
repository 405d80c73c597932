#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uBlack;
    float uSlope;
    float uAlpha;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec3 v = clamp((pixel.rgb - uBlack) * uSlope, 0.0, 1.0);
    outPixel = vec4(SafePow(v.r, uAlpha), SafePow(v.g, uAlpha), SafePow(v.b, uAlpha), pixel.a);
}
