#version 450
// The mask of the lips, the teeth or the whole mouth. Input 0 is bound for its texture coordinates only: nothing is
// sampled.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    vec2 uInvPixelStep;
    vec2 uImageOrigin;
    vec2 uFacePoints[7];
    float uOneOverFeather;
    float uFeatherBias;
    float uFeatherBiasMouth;
    uint uMouthEnabled;
    uint uForTeeth;
    uint uMouthClosed;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    // The place in input 0's texture, in the coordinates of the face points.
    vec2 q = fTexCoord * uInvPixelStep + uImageOrigin;
    float feather = 1.0 / uOneOverFeather;
    float v = 0.0;
    if (uMouthEnabled != 0u && uForTeeth != 0u) {
        v = portraitMaskBezier(q, uFacePoints[1], uFacePoints[4], uFacePoints[2], uFacePoints[5], feather,
                               uFeatherBias);
    } else if (uMouthEnabled != 0u) {
        v = portraitMaskBezier(q, uFacePoints[1], uFacePoints[3], uFacePoints[2], uFacePoints[6], feather,
                               uFeatherBiasMouth);
        if (uMouthClosed == 0u)
            v = clamp(v
                          - portraitMaskBezier(q, uFacePoints[1], uFacePoints[4], uFacePoints[2], uFacePoints[5],
                                               feather, uFeatherBias),
                      0.0, 1.0);
    }
    outPixel = vec4(v, v, v, 1.0);
}
