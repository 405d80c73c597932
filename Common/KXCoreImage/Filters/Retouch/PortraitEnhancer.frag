#version 450
// Blends the enhanced skin in where a pixel is near the skin colour, lightens dark circles below the eyes, and
// protects and darkens the brows.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    vec3 uSkinColor;
    float uShowSkin;
    vec4 uTolerance;
    vec2 uOrigin;
    vec2 uSize;
    float uDarkCircleRight;
    float uDarkCircleLeft;
    vec2 uEyeRightCenter;
    vec2 uEyeRightDirection;
    vec2 uEyeRightNormal;
    vec2 uEyeLeftCenter;
    vec2 uEyeLeftDirection;
    vec2 uEyeLeftNormal;
    float uBrowBrightness;
    float uBrowProtection;
    float uAmount;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uEnhancedImage;
INPUT(2) sampler2D uLeftBrowMask;
INPUT(3) sampler2D uRightBrowMask;
INPUT(4) sampler2D uBlurredImage;
TEXCOORD(1) fEnhancedCoord;
TEXCOORD(2) fLeftBrowCoord;
TEXCOORD(3) fRightBrowCoord;
TEXCOORD(4) fBlurredCoord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 org = p.rgb;
    vec3 enh = texture(uEnhancedImage, fEnhancedCoord).rgb;
    float brows = min(1.0, texture(uLeftBrowMask, fLeftBrowCoord).r + texture(uRightBrowMask, fRightBrowCoord).r);
    float w = portraitSkinWeight(org, uSkinColor, uTolerance);
    vec3 outColor = mix(org, enh, w * uAmount) * (1.0 - uShowSkin * (1.0 - w));
    vec2 pos = uOrigin + fTexCoord * uSize;
    float c = portraitDarkCircle(pos, uEyeRightCenter, uEyeRightDirection, uEyeRightNormal, uDarkCircleRight)
            + portraitDarkCircle(pos, uEyeLeftCenter, uEyeLeftDirection, uEyeLeftNormal, uDarkCircleLeft);
    c = 2.0 * c * c;
    outColor = portraitBrightness3(outColor, min(c, 1.0));
    outColor = mix(outColor, org, brows * uBrowProtection);
    float darker = max(0.0, portraitLuma(texture(uBlurredImage, fBlurredCoord).rgb) - portraitLuma(org));
    outColor = portraitBrightness3(outColor, darker * brows * uBrowBrightness);
    outPixel = vec4(outColor, p.a);
}
