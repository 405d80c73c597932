#version 450
// Warps a face (eye bulges, slimming) and lights it through an elliptical fill-light weight.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    float uScale;
    vec2 uOrigin;
    vec2 uSize;
    vec2 uInvSize;
    vec2 uFaceCenter;
    vec2 uFaceDirection;
    vec2 uFaceNormal;
    float uFaceScale;
    float uSlimFace;
    float uFillLight;
    float uEyeScale;
    float uEyeSizeLeft;
    float uEyeSizeRight;
    vec2 uEyeCenterLeft;
    vec2 uEyeCenterRight;
};
INPUT(0) sampler2D uInputImage;
layout(location = 1) in vec2 fPosition;

void main()
{
    // The output pixel's place, not its input's: the input's texture covers where the warp reads from.
    vec2 p = fPosition / uScale;
    float w = portraitFaceValue(p, uFaceCenter, uFaceDirection, uFaceNormal, uFaceScale);
    vec2 q = portraitEyeForward(p, uEyeCenterLeft, uEyeSizeLeft, uEyeScale);
    q = portraitEyeForward(q, uEyeCenterRight, uEyeSizeRight, uEyeScale);
    q = portraitFaceForward(q, uFaceCenter, uFaceDirection, uFaceNormal, uFaceScale, uSlimFace,
                            (uEyeCenterLeft + uEyeCenterRight) * 0.5);
    vec4 colour = texture(uInputImage, (q * uScale - uOrigin) * uInvSize);
    outPixel = vec4(portraitBrightness3(colour.rgb, w * uFillLight), colour.a);
}
