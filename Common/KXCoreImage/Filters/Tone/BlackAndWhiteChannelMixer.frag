#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec3 uMixture;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(vec3(dot(uMixture, pixel.rgb)), pixel.a);
}
