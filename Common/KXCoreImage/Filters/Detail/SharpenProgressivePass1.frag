#version 450
// The luma blurred across with four Gaussians at once, one for each channel of the result.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    int uRadius;
    vec2 uPixStep;
    vec4 uCoefficients;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 sum = vec4(0.0);
    vec4 weight = vec4(0.0);
    for (int j = -uRadius; j <= uRadius; ++j) {
        float v = dot(vec3(0.299, 0.587, 0.114), texture(uInputImage, fTexCoord + uPixStep * float(j)).rgb);
        vec4 w = exp(uCoefficients * float(j * j));
        sum += w * v;
        weight += w;
    }
    outPixel = sum / weight;
}
