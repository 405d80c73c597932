#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    float uAmount;
    float uThreshold;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uMedianImage;
TEXCOORD(1) fMedianCoord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 m = texture(uMedianImage, fMedianCoord).rgb;
    outPixel = vec4(portraitSmoothSkin(p.rgb, m, uAmount, uThreshold), p.a);
}
