#version 450
// Veils the unselected part of the image in one colour, or the selected part when inverted.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uInputMask;

UNIFORMS
{
    vec4 uTintColor;
    uint uInvert;
};

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    float m = texture(uInputMask, fTexCoord).r;
    float a = uTintColor.a;
    vec3 colour;
    if (uInvert == 0u) {
        float w = mix(m, a, max(sign(a - m), 0.0));
        colour = mix(uTintColor.rgb, c.rgb, w);
    } else {
        float w = min(m, a);
        colour = mix(c.rgb, uTintColor.rgb, w);
    }
    outPixel = vec4(colour, c.a);
}
