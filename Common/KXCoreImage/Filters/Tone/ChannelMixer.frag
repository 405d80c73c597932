#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    mat4 u_mixture;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(clamp((u_mixture * vec4(pixel.rgb, 1.0)).rgb, 0.0, 1.0), pixel.a);
}
