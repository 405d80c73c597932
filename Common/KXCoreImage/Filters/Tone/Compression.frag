#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uAmount;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uGrayBlurImage;
TEXCOORD(1) fTexCoordBlurred;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    float m = texture(uGrayBlurImage, fTexCoordBlurred).r;
    float ma = sign(uAmount);
    float mb = 0.5 * (1.0 - ma);
    float amount = abs(uAmount);
    float a = (pow(10.0, amount - 1.0) - 0.1) * 1.1111112;
    float b = pow(2.0, a);
    float maskContrast = 1.0 / (2.0 * a + 1.0);
    float c = pow(0.5, 1.0 - maskContrast);
    m = ma * MidtoneContrast(m, -2.0) + mb;
    m = m < 0.5 ? c * SafePow(m, maskContrast) : 1.0 - c * SafePow(1.0 - m, maskContrast);
    float bmn = b * SafePow(1.0 - m, a);
    float bmp = b * SafePow(m, a);
    vec3 v = pixel.rgb;
    vec3 low = v * bmn;
    vec3 high = (1.0 - bmp) + v * bmp;
    outPixel = vec4(clamp(mix(low, high, step(vec3(0.5), v)), 0.0, 1.0), pixel.a);
}
