#version 450
// The mask of the lips, the teeth or the whole mouth; nothing is sampled.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    float uScale;
    vec2 uFacePoints[7];
    float uOneOverFeather;
    float uFeatherBias;
    float uFeatherBiasMouth;
    uint uMouthEnabled;
    uint uForTeeth;
    uint uMouthClosed;
};

void main()
{
    // With no input, fTexCoord is the pixel's centre in the image.
    vec2 q = fTexCoord / uScale;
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
