#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    float uAmount;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBlur1Image;
INPUT(2) sampler2D uBlur2Image;
TEXCOORD(1) fBlur1Coord;
TEXCOORD(2) fBlur2Coord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 wide = texture(uBlur1Image, fBlur1Coord).rgb;
    vec3 narrow = texture(uBlur2Image, fBlur2Coord).rgb;
    outPixel = vec4(portraitRemoveBlemish(p.rgb, wide, narrow, uAmount), p.a);
}
