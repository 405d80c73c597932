#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    outPixel = vec4(c.rgb * c.a, c.a);
}
