#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

// The slope and bias bring 0 and 1 onto the centres of the cube's first and last entries.
UNIFORMS {
    vec3 uBias;
    vec3 uSlope;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler3D uInputLUT;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(texture(uInputLUT, pixel.rgb * uSlope + uBias).rgb, pixel.a);
}
