#version 450
// A power function on RGB, perhaps converted from YCbCr before it and to YCbCr after it, clamped before it.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uGamma;
    float uClampValue;
    mat3 uConvertFrom;
    mat3 uConvertTo;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 rgb = clamp(uConvertFrom * p.rgb, 0.0, uClampValue);
    outPixel = vec4(uConvertTo * pow(rgb, vec3(uGamma)), 1.0);
}
