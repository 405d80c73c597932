#version 450
// The sun spot or the lens flare, with bloom before and shadow fade after.
// The vertex stage gives the place in pixels at location 0 and input 0's texture coordinate at location 2.
#define fTexCoord fImageCoord
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#undef fTexCoord
#include "Platform/Effects/KXEffectsLensFlare.glsl"

UNIFORMS {
    float uAmount1;
    float uAmount2;
    float uAmount3;
    float uAmount4;
    vec2 uImageSize;
    int uStyle;
    int uShowEffectOnly;
    vec2 uSunPos;
    vec2 uCameraPos;
    float uSize;
    float uIntensity;
    float uBloomAmount;
    float uShadowFadeAmount;
    int uShowRings;
};
INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fImageCoordRI; // The place relative to the filtered image, whatever the scale.
TEXCOORD(2) fTexCoord;

void main()
{
    vec2 P = fImageCoordRI;
    outPixel = lensFlarePixel(texture(uInputImage, fTexCoord), P, uImageSize, uStyle, uAmount1, uSunPos, uCameraPos,
                              uSize, uIntensity, uBloomAmount, uShadowFadeAmount, uShowRings != 0,
                              uShowEffectOnly != 0);
}
