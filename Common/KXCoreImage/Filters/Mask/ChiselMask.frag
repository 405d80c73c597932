#version 450
// The maximum (or, chiselling out, the minimum) of the base over a cross of arm uChiselAmount, blended over the base by
// the support.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    int uChiselAmount;
    vec2 uBasePixelStep;
    vec2 uSupportPixelStep;
    int uChiselOut;
};
INPUT(0) sampler2D uBaseImage;
INPUT(1) sampler2D uSupportImage;
TEXCOORD(1) fTexCoord1;

vec4 chisel(vec4 a, vec4 b)
{
    return mix(max(a, b), min(a, b), float(uChiselOut));
}

void main()
{
    vec4 base = texture(uBaseImage, fTexCoord);
    vec4 support = texture(uSupportImage, fTexCoord1);
    vec4 r = base;
    vec2 pixel = fTexCoord / uBasePixelStep;
    for (int x = -uChiselAmount; x <= uChiselAmount; ++x)
        r = chisel(r, texture(uBaseImage, (pixel + vec2(x, 0)) * uBasePixelStep));
    for (int y = -uChiselAmount; y <= uChiselAmount; ++y)
        r = chisel(r, texture(uBaseImage, (pixel + vec2(0, y)) * uBasePixelStep));
    outPixel = mix(base, r, support);
    outPixel.a = 1.0;
}
