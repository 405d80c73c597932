#version 450
// One level of a Haar wavelet transform along rows or columns. Texels are fetched by their index in the texture,
// which the pixel's place less the texture's origin gives.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    int uIsForward;
    int uInputLevel;
    int uIsHorzPass;
    vec4 uTexRect;
};
INPUT(0) sampler2D uInputImage;
layout(location = 1) in vec2 fPosition;

vec4 fetch(int along, int across)
{
    return texelFetch(uInputImage, uIsHorzPass != 0 ? ivec2(along, across) : ivec2(across, along), 0);
}

void main()
{
    ivec2 p = ivec2(fPosition - uTexRect.xy);
    int along = uIsHorzPass != 0 ? p.x : p.y;
    int across = uIsHorzPass != 0 ? p.y : p.x;
    float size = uIsHorzPass != 0 ? uTexRect.z : uTexRect.w;
    float other = uIsHorzPass != 0 ? uTexRect.w : uTexRect.z;
    int level = uIsForward != 0 ? uInputLevel : uInputLevel - 1;
    int n = int(size / exp2(float(level)));
    int m = int(other / exp2(float(level)));
    // The averages come first. An odd block ends in a lone sample, whose average is itself and which has no detail.
    int h = (n + 1) / 2;
    if (along >= n || across >= m || h < 1) {
        outPixel = fetch(along, across);
        return;
    }
    if (uIsForward != 0) {
        int s = 2 * (along % h);
        vec4 a = fetch(s, across);
        vec4 b = fetch(min(s + 1, n - 1), across);
        outPixel = along < h ? (a + b) * 0.5 : (a - b) * 0.5 + 0.5;
    } else {
        vec4 lo = fetch(along / 2, across);
        vec4 hi = along / 2 + h < n ? fetch(along / 2 + h, across) - 0.5 : vec4(0.0);
        outPixel = along % 2 == 0 ? lo + hi : lo - hi;
    }
}
