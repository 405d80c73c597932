#version 450
// The lens blur's finish: midtone contrast, then brightness, of the blurred image.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uMidtoneContrast;
    float uBrightness;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    outPixel = vec4(Brightness4(MidtoneContrast(p.rgb, uMidtoneContrast), uBrightness), p.a);
}
