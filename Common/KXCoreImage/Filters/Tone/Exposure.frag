#version 450
#include "Common/KXCoreImage/Filters/Base/ColorMath.glsl"
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uAmount;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(Exposure(pixel.rgb, uAmount), pixel.a);
}
