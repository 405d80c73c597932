#version 450
// The mean of the input over a square window, each sample weighted by its distance and by how far the guide there
// differs from the guide at the pixel.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec2 uGuidePixelStep;
    vec2 uInputPixelStep;
    int uSpatialRadius;
    float uSpatialExponent;
    float uRangeExponent;
};
INPUT(0) sampler2D uGuideImage;
INPUT(1) sampler2D uInputImage;
TEXCOORD(1) fTexCoord1;

void main()
{
    vec4 c0 = texture(uGuideImage, fTexCoord);
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    int r = uSpatialRadius;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            vec2 d = vec2(dx, dy);
            float spatial = exp(float(dx * dx + dy * dy) * uSpatialExponent);
            vec4 difference = c0 - texture(uGuideImage, fTexCoord + uGuidePixelStep * d);
            float w = spatial * exp(dot(difference, difference) * uRangeExponent);
            sum += texture(uInputImage, fTexCoord1 + uInputPixelStep * d) * w;
            weights += w;
        }
    }
    outPixel = sum / (weights + 0.001);
}
