#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uMixValue;
    bool hasCustomBorderColor;
    vec4 customBorderColor;
};
INPUT(0) sampler2D uInputImage0;
INPUT(1) sampler2D uInputImage1;
TEXCOORD(1) fTexCoord1;

vec4 sampleWithBorder(sampler2D image, vec2 position)
{
    if (hasCustomBorderColor
        && (position.x > 1.0 || position.x < 0.0 || position.y > 1.0 || position.y < 0.0))
        return customBorderColor;
    return texture(image, position);
}

void main()
{
    outPixel = mix(sampleWithBorder(uInputImage0, fTexCoord), sampleWithBorder(uInputImage1, fTexCoord1), uMixValue);
}
