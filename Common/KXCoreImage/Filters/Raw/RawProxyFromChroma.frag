#version 450
// The luminance map of a chroma image: the mean of its white-balanced channels, each clipped at full scale.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec3 wbCoef;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec3 c = clamp(texture(uInputImage, fTexCoord).rgb * wbCoef, 0.0, 1.0);
    float mean = clamp((c.r + c.g + c.b) / 3.0, 0.0, 1.0);
    outPixel = vec4(mean, mean, mean, 1.0);
}
