#version 450
// Blurs the pass's four lumas down, and adds the four unsharp masks to the luma by their weights.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    int uRadius;
    vec2 uPixStep;
    vec4 uCoefficients;
    vec4 uBlurAmounts;
    float uSrcAmount;
    float uAmount;
    float uSmoothing;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBlurredImage;
TEXCOORD(1) fTexCoordBlurred;

void main()
{
    vec4 sum = vec4(0.0);
    vec4 weight = vec4(0.0);
    for (int j = -uRadius; j <= uRadius; ++j) {
        vec4 v = texture(uBlurredImage, fTexCoordBlurred + uPixStep * float(j));
        vec4 w = exp(uCoefficients * float(j * j));
        sum += w * v;
        weight += w;
    }
    vec4 blurred = sum / weight;
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 ycc = RGBtoYCbCr(p.rgb);
    float value = ycc.x * uSrcAmount - dot(uBlurAmounts, blurred);
    if (abs(value - ycc.x) >= uSmoothing)
        ycc.x = clamp(ycc.x + uAmount * (value - ycc.x), 0.0, 1.0);
    outPixel = clamp(vec4(YCbCrtoRGB(ycc), p.a), 0.0, 1.0);
}
