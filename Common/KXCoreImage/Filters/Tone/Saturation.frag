#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uSaturationAmount;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(Saturation(pixel.rgb, uSaturationAmount), pixel.a);
}
