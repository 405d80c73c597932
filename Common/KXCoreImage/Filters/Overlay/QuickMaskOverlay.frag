#version 450
// Tints kept pixels in one colour and dropped ones in another: any coverage above nothing counts as kept.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uMaskImage;
TEXCOORD(1) fTexCoordMask;

UNIFORMS
{
    vec4 uKeepColor;
    vec4 uDropColor;
};

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    float m = texture(uMaskImage, fTexCoordMask).r;
    // Written so that a NaN counts as kept.
    bool kept = !(m == 0.0);
    vec4 tint = kept ? uKeepColor : uDropColor;
    outPixel = vec4(mix(c.rgb, tint.rgb, tint.a), c.a);
}
