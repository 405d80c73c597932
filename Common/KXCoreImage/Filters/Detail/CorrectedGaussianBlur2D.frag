#version 450
// A small Gaussian blur in one kernel, each texel weighed by the Gaussian's integral over its width. The error function
// is approximated as Abramowitz and Stegun's formula 7.1.27 does; Platform/Effects/KXEffectsBlur.cpp has its twin.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec2 uPixelStep;
    int uPixelRadius;
    float uSigma;
};
INPUT(0) sampler2D uInputImage;

float erfApprox(float x)
{
    float v = abs(x);
    float d = 1.0 + (0.278393 + (0.230389 + (0.000972 + 0.078108 * v) * v) * v) * v;
    float d2 = d * d;
    return sign(x) * (1.0 - 1.0 / (d2 * d2));
}

// Negative for every n; only products of two enter the sums, so the sign cancels.
float weight(float n, float k)
{
    return 0.5 * (erfApprox((n - 0.5) * k) - erfApprox((n + 0.5) * k));
}

void main()
{
    float k = 0.70710677 / uSigma;
    vec4 c = texture(uInputImage, fTexCoord);
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int i = -uPixelRadius; i <= uPixelRadius; ++i) {
        float wi = weight(float(i), k);
        for (int j = -uPixelRadius; j <= uPixelRadius; ++j) {
            float w = wi * weight(float(j), k);
            sum += w * texture(uInputImage, fTexCoord + vec2(j, i) * uPixelStep).rgb;
            total += w;
        }
    }
    outPixel = vec4(sum / total, c.a);
}
