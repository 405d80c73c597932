#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    int uIsMinMode; // 1 selects the maximum, despite the name.
};
INPUT(0) sampler2D uInputImage1;
INPUT(1) sampler2D uInputImage2;
TEXCOORD(1) fTexCoord1;

void main()
{
    vec4 a = texture(uInputImage1, fTexCoord);
    vec4 b = texture(uInputImage2, fTexCoord1);
    outPixel = mix(min(a, b), max(a, b), float(uIsMinMode));
}
