#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uContrast;
    float uBrightness;
    float uWarmth;
    float uVibrance;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 c = Brightness4(MidtoneContrast(p.rgb, uContrast), uBrightness);
    c = Vibrance(TempAndTint(c, uWarmth, 0.0), uVibrance);
    outPixel = vec4(c, p.a);
}
