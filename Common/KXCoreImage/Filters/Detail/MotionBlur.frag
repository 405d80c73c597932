#version 450
// Mixes each pixel towards the mean of samples along a line through it. The sum is divided by its alpha, so that
// transparent and masked samples carry no weight.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uHasMask;
    float uAmount;
    int uSteps;
    vec2 uPixStep;
    vec2 uMaskPixStep;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uMaskImage;
TEXCOORD(1) fTexCoordMask;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec4 sum = vec4(0.0);
    for (int x = -uSteps; x <= uSteps; ++x) {
        float w = mix(1.0, texture(uMaskImage, fTexCoordMask + uMaskPixStep * float(x)).r, uHasMask);
        sum += texture(uInputImage, fTexCoord + uPixStep * float(x)) * w;
    }
    float m = mix(1.0, texture(uMaskImage, fTexCoordMask).r, uHasMask);
    outPixel = vec4(mix(pixel.rgb, sum.rgb / (sum.a + 0.001), uAmount * m), pixel.a);
}
