#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsPrimitiveHistogram.glsl"

// The clip rectangles are (left, top, right, bottom) in fractions of the picture.
UNIFORMS {
    vec4 uBlackClipRect;
    vec4 uWhiteClipRect;
    vec4 uChannelColors[8];
    vec4 uLineColors[3];
    vec4 uBlackClipColor;
    vec4 uWhiteClipColor;
    float uLineWidth;
    bool uRed;
    bool uGreen;
    bool uBlue;
    bool uUseFilterStyle;
};
INPUT(0) sampler2D uHistoImage;
INPUT(1) sampler2D uSmoothHistoImage;
INPUT(2) sampler2D uSmoothHistoMaxImage;
TEXCOORD(1) fTexCoordSmoothHisto;

bool inside(vec2 p, vec4 rect)
{
    return p.x >= rect.x && p.x <= rect.z && p.y >= rect.y && p.y <= rect.w;
}

float sumOfLuma(int first, int last)
{
    float sum = 0.0;
    for (int bin = first; bin <= last; ++bin)
        sum += texelFetch(uHistoImage, ivec2(bin, 0), 0).a;
    return sum;
}

void main()
{
    vec4 highest = texelFetch(uSmoothHistoMaxImage, ivec2(0, 0), 0);
    float k = max(highest.r, max(highest.g, highest.b));
    vec4 scale = 1.0 / vec4(k, k, k, highest.a);
    float s = fTexCoordSmoothHisto.x;
    float ps = fwidth(s);
    float pt = fwidth(fTexCoordSmoothHisto.y);
    vec4 h = textureLod(uSmoothHistoImage, vec2(s, 0.5), 0.0) * scale;
    vec4 hL = textureLod(uSmoothHistoImage, vec2(s - ps, 0.5), 0.0) * scale;
    vec4 hR = textureLod(uSmoothHistoImage, vec2(s + ps, 0.5), 0.0) * scale;
    vec3 shown = vec3(uRed ? 1.0 : 0.0, uGreen ? 1.0 : 0.0, uBlue ? 1.0 : 0.0);
    outPixel = histogramColor(h, hL, hR, 1.0 - fTexCoordSmoothHisto.y, pt, shown, uUseFilterStyle, uLineWidth,
                              uChannelColors, uLineColors);
    if (uUseFilterStyle)
        return;

    const float kOneCount = 1.0 / 8192.0;
    if (inside(fTexCoord, uBlackClipRect))
        outPixel = vec4(uBlackClipColor.rgb, sumOfLuma(0, 2) > kOneCount ? uBlackClipColor.a : 0.0);
    if (inside(fTexCoord, uWhiteClipRect))
        outPixel = vec4(uWhiteClipColor.rgb, sumOfLuma(254, 255) > kOneCount ? uWhiteClipColor.a : 0.0);
}
