#version 450
// Brightness and warmth mixed between near and far by the bent depth, or the depth itself in grey.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsCrossProcess.glsl"
#include "Platform/Effects/KXEffectsAntique.glsl"

UNIFORMS {
    bool uVisualizeDepth;
    float uDepthAdjustment;
    float uNearBrightness;
    float uFarBrightness;
    float uNearTemp;
    float uFarTemp;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uDepthMask;
TEXCOORD(1) fTexCoordDepth;

void main()
{
    float d = pow(texture(uDepthMask, fTexCoordDepth).r, uDepthAdjustment);
    outPixel = depthLightingPixel(texture(uInputImage, fTexCoord), d, uVisualizeDepth, uNearBrightness, uFarBrightness,
                                  uNearTemp, uFarTemp);
}
