#version 450
// The round brush cursor over the canvas image. fPosition is the pixel's centre in image pixels.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsRoundBrush.glsl"

UNIFORMS {
    vec2 uCenter;
    float uInnerRadius;
    float uOuterRadius;
    int uMode;
    float uShowAnchorImage;
    bool uShowAnchorPoint;
    float uCloneOpacity;
    vec2 uCloneAnchor;
    vec2 uCloneOffset;
    float uBaseLineThickness;
    mat2 uRotation;
    vec4 uAboveTexture;
    bool uHasAbove;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uAboveImage;
layout(location = 1) in vec2 fPosition;

void main()
{
    vec2 p = fPosition;
    vec4 clone = vec4(0.0);
    float tip = 0.0;
    if (uHasAbove) {
        vec2 source = mix(p, p - uCenter + uCloneAnchor, uShowAnchorImage);
        clone = texture(uAboveImage, (source - uAboveTexture.xy) / uAboveTexture.zw);
        vec2 c = uRotation * ((p - uCenter) * (0.5 / uOuterRadius)) + vec2(0.5);
        tip = texture(uAboveImage, c).r;
    }
    outPixel = roundBrushPixel(texture(uInputImage, fTexCoord), p, uCenter, uInnerRadius, uOuterRadius, uMode,
                               uBaseLineThickness, uShowAnchorPoint, uCloneOpacity, uCloneOffset,
                               clone, tip);
}
