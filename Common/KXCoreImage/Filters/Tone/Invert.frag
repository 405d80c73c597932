#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    outPixel = vec4(1.0 - pixel.rgb, pixel.a);
}
