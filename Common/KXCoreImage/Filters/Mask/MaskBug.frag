#version 450
// The input times the gradient mask's value, in every channel.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsBugMask.glsl"

UNIFORMS {
    vec2 u_oneOverRadiusSquared;
    vec2 u_gradient;
    vec2 u_feather;
    vec2 u_vExtent;
    float u_hExtent;
    float u_opacity;
    float u_bInverted;
};
INPUT(0) sampler2D uInputImage;
layout(location = 1) in vec2 fModelCoord;

void main()
{
    float m = bugMaskValue(fModelCoord, u_oneOverRadiusSquared, u_gradient, u_feather, u_vExtent, u_hExtent, u_opacity,
                           u_bInverted);
    outPixel = texture(uInputImage, fTexCoord) * m;
}
