#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

// Each input is fetched at the texel of its own texture that lies under the pixel.
UNIFORMS {
    float uGain;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uAverageImage;
TEXCOORD(1) fTexCoord1;

void main()
{
    vec4 source = texelFetch(uInputImage, ivec2(fTexCoord * vec2(textureSize(uInputImage, 0))), 0);
    vec4 mean = texelFetch(uAverageImage, ivec2(fTexCoord1 * vec2(textureSize(uAverageImage, 0))), 0);
    vec3 d = source.rgb - mean.rgb;
    outPixel = vec4(d * d * uGain, 1.0);
}
