#version 450
// The eye regions of one face: input 0 outside them, the iris source (input 2) inside the iris and the eye-white source
// (input 3) around it, then a glow that brightens the eyes' surroundings.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPortrait.glsl"

UNIFORMS {
    vec2 uInvPixelStep;
    vec2 uImageOrigin;
    vec2 uFacePoints[10];
    float uOneOverFeather;
    float uFeatherBias;
    float uIrisInner;
    float uIrisOuter;
    uint uLeftEyeEnabled;
    uint uRightEyeEnabled;
    float uBrightness;
    float uEyeSmoothness;
    vec2 uHorizLeft;
    vec2 uVertLeft;
    vec2 uHorizRight;
    vec2 uVertRight;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uOriginalImage;
INPUT(2) sampler2D uIrisImage;
INPUT(3) sampler2D uWhiteImage;
TEXCOORD(1) fOriginalCoord;
TEXCOORD(2) fIrisCoord;
TEXCOORD(3) fWhiteCoord;

void main()
{
    vec2 p = fTexCoord * uInvPixelStep + uImageOrigin;
    float feather = 1.0 / uOneOverFeather;
    float skin = 1.0;
    float iris = 0.0;
    float white = 0.0;
    float glow = 0.0;
    for (int eye = 0; eye < 2; ++eye) {
        if ((eye == 0 ? uLeftEyeEnabled : uRightEyeEnabled) == 0u)
            continue;
        int i = eye * 5;
        float v;
        float d;
        float g;
        portraitEyeWeights(p, uFacePoints[i], uFacePoints[i + 1], uFacePoints[i + 2], uFacePoints[i + 3],
                           uFacePoints[i + 4], eye == 0 ? uHorizLeft : uHorizRight, eye == 0 ? uVertLeft : uVertRight,
                           feather, uIrisInner, uIrisOuter, uEyeSmoothness, v, d, g);
        skin -= v;
        iris += v * (1.0 - d);
        white += v * d;
        glow += g;
    }
    vec4 colour = texture(uInputImage, fTexCoord) * skin + texture(uIrisImage, fIrisCoord) * iris
                + texture(uWhiteImage, fWhiteCoord) * white;
    outPixel = vec4(portraitBrightness3(colour.rgb, uBrightness * glow), colour.a);
}
