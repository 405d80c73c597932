#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImageBelow;
INPUT(1) sampler2D uInputImageAbove;
TEXCOORD(1) fTexCoord1;

void main()
{
    vec4 below = texture(uInputImageBelow, fTexCoord);
    vec4 above = texture(uInputImageAbove, fTexCoord1);
    float alpha = above.a + below.a * (1.0 - above.a);
    vec3 color = above.rgb * above.a + below.rgb * below.a * (1.0 - above.a);
    outPixel = vec4(alpha > 0.0 ? color / alpha : vec3(0.0), alpha);
}
