// The surface blur's kernels. SurfaceBlur.frag blurs each colour channel; SurfaceBlurGray.frag defines GRAY first and
// blurs the grey that uRGB2Luma weighs.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec2 uPixelStep;
    int uRadius;
    float uTolerance;
    float uAmount;
#ifdef GRAY
    vec3 uRGB2Luma;
#endif
};
INPUT(0) sampler2D uInputImage;

#ifdef GRAY
#define VALUE(c) vec3(dot(uRGB2Luma, (c).rgb))
#else
#define VALUE(c) (c).rgb
#endif

void main()
{
    float k = uTolerance * 0.4;
    float R = float(uRadius);
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 u = VALUE(p);
    vec3 sum = u;
    vec3 total = vec3(1.0);
    // Each sample half way between texels is the mean of a 2 x 2 block; the blocks tile the four quadrants.
    for (float y = 1.5; y <= R; y += 2.0) {
        for (float x = 1.5; x <= R; x += 2.0) {
            vec2 offsets[4] = vec2[](vec2(x, y), vec2(-x, y), vec2(x, -y), vec2(-x, -y));
            for (int i = 0; i < 4; ++i) {
                vec3 v = VALUE(texture(uInputImage, fTexCoord + uPixelStep * offsets[i]));
                vec3 w = max(1.0 - abs(v - u) * k, 0.0);
                sum += v * w;
                total += w;
            }
        }
    }
    outPixel = vec4(mix(u, sum / total, uAmount), p.a);
}
