#version 450
#include "Common/KXCoreImage/Filters/Base/ColorMath.glsl"
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uBlackPoint;
    float uBlackWhiteSlope;
    float uExposure;
    float uBrightness;
    float uContrast;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uCurveImage;

// Entry i of the curve is the level for i / 255, and lies at the centre of texel i.
float curve(float level, int channel)
{
    float position = (clamp(level, 0.0, 1.0) * 255.0 + 0.5) / 256.0;
    return texture(uCurveImage, vec2(position, 0.5))[channel];
}

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 lch = RGBtoLumaChromaHue(p.rgb);
    float l = clamp((lch.x - uBlackPoint) * uBlackWhiteSlope, 0.0, 1.0);
    l = Exposure(l, uExposure);
    l = Brightness4(l, uBrightness);
    lch.x = MidtoneContrast(l, uContrast);
    vec3 rgb = LumaChromaHuetoRGB(lch);
    outPixel = vec4(curve(rgb.r, 0), curve(rgb.g, 1), curve(rgb.b, 2), p.a);
}
