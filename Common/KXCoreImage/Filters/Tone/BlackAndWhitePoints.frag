#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uBlacks;
    float uSlope;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(clamp((pixel.rgb - uBlacks) * uSlope, 0.0, 1.0), pixel.a);
}
