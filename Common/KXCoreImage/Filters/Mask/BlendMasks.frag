#version 450
// Two masks, each with its opacity: their intersection (mode 0), their union (mode 1) or their weighted sum. Outside its
// texture a mask reads as the sampler's border, which is the operation's neutral value.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    bool uBlendAdd;
    int uBlendMode;
    float uMask1Opacity;
    float uMask2Opacity;
};
INPUT(0) sampler2D uInputMask1;
INPUT(1) sampler2D uInputMask2;
TEXCOORD(1) fTexCoord1;

void main()
{
    vec4 m1 = texture(uInputMask1, fTexCoord);
    vec4 m2 = texture(uInputMask2, fTexCoord1);
    if (uBlendAdd) {
        outPixel = m1 * uMask1Opacity + m2 * uMask2Opacity;
        return;
    }
    float t = float(uBlendMode);
    vec4 a1 = mix(clamp(m1, 1.0 - uMask1Opacity, 1.0), clamp(m1, 0.0, uMask1Opacity), t);
    vec4 a2 = mix(clamp(m2, 1.0 - uMask2Opacity, 1.0), clamp(m2, 0.0, uMask2Opacity), t);
    outPixel = mix(a1 * a2, 1.0 - (1.0 - a1) * (1.0 - a2), t);
}
