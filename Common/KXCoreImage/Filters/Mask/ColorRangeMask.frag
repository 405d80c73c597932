#version 450
// The mask times 1 - smoothstep over the tolerance window of the colour's distance from the anchor in YCbCr, the chroma
// counted twice. Alpha is the colour's.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec3 uYCbCr;
    vec3 uNorm;
    float uToleranceMin;
    float uToleranceMax;
};
INPUT(0) sampler2D uColorImage;
INPUT(1) sampler2D uMaskImage;
TEXCOORD(1) fTexCoord1;

void main()
{
    vec4 color = clamp(texture(uColorImage, fTexCoord), 0.0, 1.0);
    vec4 mask = texture(uMaskImage, fTexCoord1);
    float y = dot(vec3(0.299, 0.587, 0.114), color.rgb);
    float cb = dot(vec3(-0.168736, -0.331264, 0.5), color.rgb);
    float cr = dot(vec3(0.5, -0.418688, -0.081312), color.rgb);
    float d = length(uNorm * (vec3(y, cb, cr) - uYCbCr));
    outPixel = vec4(mask.rgb * (1.0 - smoothstep(uToleranceMin, uToleranceMax, d)), color.a);
}
