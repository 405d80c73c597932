#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    float uAmount;
    float uThreshold;
    vec4 uGrayToneCurve;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    outPixel = vec4(portraitReduceShine(p.rgb, uAmount, uThreshold, uGrayToneCurve), p.a);
}
