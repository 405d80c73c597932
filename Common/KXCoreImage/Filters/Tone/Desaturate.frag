#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uAmount;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    float luma = dot(vec3(0.299, 0.587, 0.114), pixel.rgb);
    outPixel = vec4(mix(pixel.rgb, vec3(luma), uAmount), pixel.a);
}
