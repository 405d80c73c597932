// One pass of a Gaussian blur. GaussianBlur1D.frag blurs the colour; GaussianBlurGray1D.frag defines GRAY first and
// blurs the luma.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec2 uPixelStep;
    int uPixelRadius;
    float uExponent;
};
INPUT(0) sampler2D uInputImage;

#ifdef GRAY
#define TAP(c) vec3(dot(vec3(0.299, 0.587, 0.114), (c).rgb))
#else
#define TAP(c) (c).rgb
#endif

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    vec3 sum = TAP(c);
    float total = 1.0;
    // Each sample at a half-pixel offset averages two texels, which both weigh what the middle does.
    for (int i = 2; i <= uPixelRadius; i += 2) {
        float x = float(i) - 0.5;
        float w = 2.0 * exp(uExponent * x * x);
        sum += w * (TAP(texture(uInputImage, fTexCoord - uPixelStep * x)) + TAP(texture(uInputImage, fTexCoord + uPixelStep * x)));
        total += 2.0 * w;
    }
    outPixel = vec4(sum / total, c.a);
}
