#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uAmount;
    vec2 uShift;
};
INPUT(0) sampler2D uFirst;
INPUT(1) sampler2D uSecond;
TEXCOORD(1) fTexCoordSecond;

void main()
{
    vec4 second = texture(uSecond, fTexCoordSecond + uShift * pixelStep(uSecond));
    outPixel = mix(texture(uFirst, fTexCoord), second, uAmount);
}
