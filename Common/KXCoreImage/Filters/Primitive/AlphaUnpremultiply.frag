#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    float k = c.a > 0.0 ? 1.0 / c.a : 0.0;
    outPixel = vec4(c.rgb * k, c.a);
}
