// An edge-aware blur of the guide's luma into one channel of the maps. ClarityProgressiveBlur.frag samples a sparse
// grid; the Horizontal and Vertical kernels define ACROSS or DOWN first and sample a line, in pairs that each weigh
// twice. Down compares the maps' values, already blurred, with the guide's luma, and so falls off eight times faster.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    int uChannel;
    float uRadius;
    vec2 uPixStep;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBlurredImage;
TEXCOORD(1) fTexCoordBlurred;

float luma(vec4 c)
{
    return dot(vec3(0.299, 0.587, 0.114), c.rgb);
}

void main()
{
    float u = luma(texture(uInputImage, fTexCoord));
    float weight = 1.0;
#if defined(DOWN)
    float sum = texture(uBlurredImage, fTexCoordBlurred)[uChannel];
    for (float z = 1.5; z <= uRadius; z += 2.0) {
        for (float side = 1.0; side >= -1.0; side -= 2.0) {
            float v = texture(uBlurredImage, fTexCoordBlurred + uPixStep * (side * z))[uChannel];
            float w = 2.0 * max(1.0 - abs(v - u) * 25.6, 0.0);
            sum += v * w;
            weight += w;
        }
    }
#elif defined(ACROSS)
    float sum = u;
    for (float z = 1.5; z <= uRadius; z += 2.0) {
        for (float side = 1.0; side >= -1.0; side -= 2.0) {
            float v = luma(texture(uInputImage, fTexCoord + uPixStep * (side * z)));
            float w = 2.0 * max(1.0 - abs(v - u) * 3.2, 0.0);
            sum += v * w;
            weight += w;
        }
    }
#else
    float sum = u;
    for (float y = 1.5; y <= uRadius; y += 2.0) {
        for (float x = 1.5; x <= uRadius; x += 2.0) {
            vec2 offsets[4] = vec2[4](vec2(x, y), vec2(-x, y), vec2(x, -y), vec2(-x, -y));
            for (int i = 0; i < 4; ++i) {
                float v = luma(texture(uInputImage, fTexCoord + uPixStep * offsets[i]));
                float w = max(1.0 - abs(v - u) * 3.2, 0.0);
                sum += v * w;
                weight += w;
            }
        }
    }
#endif
    vec4 maps = texture(uBlurredImage, fTexCoordBlurred);
    maps[uChannel] = sum / weight;
    outPixel = maps;
}
