#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

// Both inputs are fetched at the pixel's place inside input 0's texture.
UNIFORMS {
    float uGain;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uAverageImage;
TEXCOORD(1) fPixelCoord;

void main()
{
    ivec2 p = ivec2(fPixelCoord);
    vec4 source = texelFetch(uInputImage, p, 0);
    vec4 mean = texelFetch(uAverageImage, p, 0);
    vec3 d = source.rgb - mean.rgb;
    outPixel = vec4(d * d * uGain, 1.0);
}
