#version 450
// Integers read as they are, scaled, and stored as half floats.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec4 uROI;
    float uConversionValue;
};
INPUT(0) usampler2D uInputImage;
layout(location = 1) in vec2 fPosition;

void main()
{
    ivec2 texel = ivec2(fPosition - uROI.xy);
    uvec4 value = texelFetch(uInputImage, texel, 0);
    outPixel = vec4(value) * uConversionValue;
}
