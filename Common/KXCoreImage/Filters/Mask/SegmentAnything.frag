#version 450
// The model's mask as the object's colour over the colour of what lies outside it.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec4 uOutsideColor;
    vec4 uPromptsColor;
};
INPUT(0) sampler2D uPromptsImage;

void main()
{
    outPixel = mix(uOutsideColor, uPromptsColor, texture(uPromptsImage, fTexCoord).r);
}
