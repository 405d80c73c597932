#version 450
// The lens blur's mix: the blur over the sharp image, in full from a mask value of 1 / 25.5, with the sharp image's
// alpha. Its CPU twin is KXEffectsLensBlurMix.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uHasMask;
    float kBlendRate;
};
INPUT(0) sampler2D uBlurredImage;
INPUT(1) sampler2D uOriginalImage;
INPUT(2) sampler2D uMaskImage;
TEXCOORD(1) fOriginalCoord;
TEXCOORD(2) fMaskCoord;

void main()
{
    vec4 o = texture(uOriginalImage, fOriginalCoord);
    vec4 b = texture(uBlurredImage, fTexCoord);
    float m = mix(1.0, texture(uMaskImage, fMaskCoord).r, uHasMask);
    float a = min(1.0, m * kBlendRate);
    outPixel = vec4(mix(o.rgb, b.rgb, a), o.a);
}
