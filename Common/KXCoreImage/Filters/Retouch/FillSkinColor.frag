#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    float uAmount;
    float uLuma0;
    vec3 uColor;
    vec2 uMinMax;
    vec2 uInvLuma0MinMax;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    outPixel = vec4(portraitFillSkinColor(p.rgb, uAmount, uColor, uLuma0, uMinMax, uInvLuma0MinMax), p.a);
}
