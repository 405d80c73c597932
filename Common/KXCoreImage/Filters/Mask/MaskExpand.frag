#version 450
// The expanded mask: 1 at a seed, falling to 0 at the expansion distance, softly (type 0) or hard (type 1).
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec4 uDistTexExtent;
    float uAmountInv;
    float uOffset;
    int uType;
};
INPUT(0) sampler2D uMaskImage;
INPUT(1) sampler2D uDistImage;
TEXCOORD(1) fTexCoord1;

void main()
{
    vec2 current = floor(uDistTexExtent.xy + fTexCoord1 * uDistTexExtent.zw);
    vec4 s = texture(uDistImage, fTexCoord1);
    float d = distance(floor(s.xy), current) - uOffset;
    float t = max(0.0, min(1.0 - d * uAmountInv, 1.0));
    float v = uType == 0 ? smoothstep(0.0, 1.0, t) : (t > 0.0 ? 1.0 : 0.0);
    outPixel = vec4(v * s.a);
}
