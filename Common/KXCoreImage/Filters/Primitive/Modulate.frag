#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage1;
INPUT(1) sampler2D uInputImage2;
INPUT(2) sampler2D uInputMask;
TEXCOORD(1) fTexCoord1;
TEXCOORD(2) fTexCoord2;

void main()
{
    outPixel = mix(texture(uInputImage1, fTexCoord), texture(uInputImage2, fTexCoord1), texture(uInputMask, fTexCoord2).r);
}
