#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    vec4 uLumaRange;
    float uProtectSkin;
    vec3 uFleshColor;
    vec3 uApplyToFleshColorsInvTolerance;
};
INPUT(0) sampler2D uBelowImage;
INPUT(1) sampler2D uAboveImage;
TEXCOORD(1) fTexCoord1;

void main()
{
    vec4 below = texture(uBelowImage, fTexCoord);
    vec4 above = texture(uAboveImage, fTexCoord1);
    vec3 ycc = RGBtoYCbCr(below.rgb);
    float weight = SafeSmoothstep(uLumaRange.x, uLumaRange.y, ycc.x) * (1.0 - SafeSmoothstep(uLumaRange.z, uLumaRange.w, ycc.x));
    float distance = length((ycc - uFleshColor) * uApplyToFleshColorsInvTolerance);
    weight *= mix(1.0, SafeSmoothstep(0.0, 1.0, distance), uProtectSkin);
    outPixel = mix(below, above, weight);
}
