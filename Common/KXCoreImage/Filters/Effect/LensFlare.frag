#version 450
// The sun spot or the lens flare, with bloom before and shadow fade after.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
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
layout(location = 1) in vec2 fPosition;

void main()
{
    // The place relative to the filtered image, whatever the scale.
    vec2 P = fPosition / uImageSize;
    outPixel = lensFlarePixel(texture(uInputImage, fTexCoord), P, uImageSize, uStyle, uAmount1, uSunPos, uCameraPos,
                              uSize, uIntensity, uBloomAmount, uShadowFadeAmount, uShowRings != 0,
                              uShowEffectOnly != 0);
}
