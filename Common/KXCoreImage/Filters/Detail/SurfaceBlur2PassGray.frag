#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec2 uPixelStep;
    int uRadius;
    float uTolerance;
    float uAmount;
    vec3 uRGB2Luma;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBlurdImage;
TEXCOORD(1) fBlurdCoord;

// One pass along uPixelStep: the centre's grey comes from the image, the neighbours from what the pass blurs.
void main()
{
    float k = uTolerance * 0.4;
    float R = float(uRadius);
    vec4 p = texture(uInputImage, fTexCoord);
    float u = dot(uRGB2Luma, p.rgb);
    float sum = dot(uRGB2Luma, texture(uBlurdImage, fBlurdCoord).rgb);
    float total = 1.0;
    for (float z = 1.5; z <= R; z += 2.0) {
        for (float side = 1.0; side >= -1.0; side -= 2.0) {
            float v = dot(uRGB2Luma, texture(uBlurdImage, fBlurdCoord + side * uPixelStep * z).rgb);
            float w = 2.0 * max(1.0 - abs(v - u) * k, 0.0);
            sum += v * w;
            total += w;
        }
    }
    outPixel = vec4(vec3(mix(u, sum / total, uAmount)), p.a);
}
