#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;

// White where a sample is infinite or not a number, and otherwise transparent.
void main()
{
    const uint kExponentBits = 0x7f800000u;
    uvec4 exponents = floatBitsToUint(texture(uInputImage, fTexCoord)) & kExponentBits;
    outPixel = vec4(any(equal(exponents, uvec4(kExponentBits))));
}
