// The formula of each blend mode, written once for the kernels and the CPU paths: kernels include this file as GLSL,
// and KXEffectsBlendMath.h includes it as C++ over glm. So it keeps to what both languages share: float literals with
// an f, explicit conversions, and no overloads on vector types.
//
// b is the base colour (below) and l the layer colour (above). Nothing here clamps unless the mode does. Hue,
// saturation, colour and luminosity go through the luma-chroma-hue model that the tone kernels share.

#include "Platform/Effects/KXEffectsLumaChromaHue.glsl"

const float kBlendEpsilon = 1.0f / 131070.0f;

float blendOverlayChannel(float x, float y)
{
    return x < 0.5f ? 2.0f * x * y : 2.0f * (x + y - x * y) - 1.0f;
}

float blendReflectChannel(float x, float y)
{
    return y >= 1.0f ? y : min(1.0f, x * x / (1.0f - y));
}

float blendColorDodgeChannel(float b, float l)
{
    if (l >= 1.0f)
        return b > 0.0f ? 1.0f : 0.0f;
    return min(1.0f, b / (1.0f - l));
}

float blendColorBurnChannel(float b, float l)
{
    if (l <= 0.0f)
        return b >= 1.0f ? 1.0f : 0.0f;
    return max(0.0f, 1.0f - (1.0f - b) / l);
}

// The halves of vivid light treat the ends of the range unlike colour dodge and burn do.
float blendVividLightChannel(float b, float l)
{
    if (l < 0.5f) {
        float x = 2.0f * l;
        return x <= 0.0f ? x : max(0.0f, 1.0f - (1.0f - b) / x);
    }
    float x = 2.0f * (l - 0.5f);
    return x >= 1.0f ? x : min(1.0f, b / (1.0f - x));
}

float blendLinearLightChannel(float b, float l)
{
    if (l < 0.5f)
        return 2.0f * l + b < 1.0f ? 0.0f : 2.0f * l + b - 1.0f;
    return min(1.0f, 2.0f * (l - 0.5f) + b);
}

float blendPinLightChannel(float b, float l)
{
    if (l < 0.5f)
        return 2.0f * l > b ? b : 2.0f * l;
    return 2.0f * (l - 0.5f) > b ? 2.0f * (l - 0.5f) : b;
}

float blendHardMixChannel(float b, float l)
{
    if (l >= 0.5f)
        return l + b > 1.0f ? 1.0f : 0.0f;
    return l + b >= 1.0f ? 1.0f : 0.0f;
}

float blendDarkenChannel(float b, float l)
{
    return l > b ? b : l;
}

float blendLightenChannel(float b, float l)
{
    return l > b ? l : b;
}

float blendSubtractChannel(float b, float l)
{
    return l + b < 1.0f ? 0.0f : l + b - 1.0f;
}

float blendDivideChannel(float b, float l)
{
    return b / max(l, max(b, kBlendEpsilon));
}

float blendLuma(vec3 c)
{
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

vec3 blendNormal(vec3 b, vec3 l)
{
    return l;
}

vec3 blendMultiply(vec3 b, vec3 l)
{
    return l * b;
}

vec3 blendScreen(vec3 b, vec3 l)
{
    return vec3(1.0f) - (vec3(1.0f) - b) * (vec3(1.0f) - l);
}

vec3 blendDarken(vec3 b, vec3 l)
{
    return vec3(blendDarkenChannel(b.r, l.r), blendDarkenChannel(b.g, l.g), blendDarkenChannel(b.b, l.b));
}

vec3 blendLighten(vec3 b, vec3 l)
{
    return vec3(blendLightenChannel(b.r, l.r), blendLightenChannel(b.g, l.g), blendLightenChannel(b.b, l.b));
}

vec3 blendDifference(vec3 b, vec3 l)
{
    return abs(b - l);
}

vec3 blendExclusion(vec3 b, vec3 l)
{
    return b + l - 2.0f * b * l;
}

vec3 blendAdd(vec3 b, vec3 l)
{
    return min(vec3(1.0f), l + b);
}

vec3 blendAverage(vec3 b, vec3 l)
{
    return (l + b) * 0.5f;
}

vec3 blendSubtract(vec3 b, vec3 l)
{
    return vec3(blendSubtractChannel(b.r, l.r), blendSubtractChannel(b.g, l.g), blendSubtractChannel(b.b, l.b));
}

vec3 blendNegation(vec3 b, vec3 l)
{
    return vec3(1.0f) - abs(vec3(1.0f) - b - l);
}

vec3 blendPhoenix(vec3 b, vec3 l)
{
    return min(b, l) - max(b, l) + vec3(1.0f);
}

vec3 blendDiff2(vec3 b, vec3 l)
{
    return (l - b + vec3(1.0f)) * 0.5f;
}

vec3 blendDivide(vec3 b, vec3 l)
{
    return vec3(blendDivideChannel(b.r, l.r), blendDivideChannel(b.g, l.g), blendDivideChannel(b.b, l.b));
}

vec3 blendOverlay(vec3 b, vec3 l)
{
    return vec3(blendOverlayChannel(b.r, l.r), blendOverlayChannel(b.g, l.g), blendOverlayChannel(b.b, l.b));
}

vec3 blendHardLight(vec3 b, vec3 l)
{
    return vec3(blendOverlayChannel(l.r, b.r), blendOverlayChannel(l.g, b.g), blendOverlayChannel(l.b, b.b));
}

vec3 blendSoftLight(vec3 b, vec3 l)
{
    return b * (b + 2.0f * l * (vec3(1.0f) - b));
}

vec3 blendColorDodge(vec3 b, vec3 l)
{
    return vec3(blendColorDodgeChannel(b.r, l.r), blendColorDodgeChannel(b.g, l.g), blendColorDodgeChannel(b.b, l.b));
}

vec3 blendColorBurn(vec3 b, vec3 l)
{
    return vec3(blendColorBurnChannel(b.r, l.r), blendColorBurnChannel(b.g, l.g), blendColorBurnChannel(b.b, l.b));
}

vec3 blendVividLight(vec3 b, vec3 l)
{
    return vec3(blendVividLightChannel(b.r, l.r), blendVividLightChannel(b.g, l.g), blendVividLightChannel(b.b, l.b));
}

vec3 blendLinearLight(vec3 b, vec3 l)
{
    return vec3(
        blendLinearLightChannel(b.r, l.r), blendLinearLightChannel(b.g, l.g), blendLinearLightChannel(b.b, l.b));
}

vec3 blendPinLight(vec3 b, vec3 l)
{
    return vec3(blendPinLightChannel(b.r, l.r), blendPinLightChannel(b.g, l.g), blendPinLightChannel(b.b, l.b));
}

vec3 blendHardMix(vec3 b, vec3 l)
{
    return vec3(blendHardMixChannel(b.r, l.r), blendHardMixChannel(b.g, l.g), blendHardMixChannel(b.b, l.b));
}

vec3 blendReflect(vec3 b, vec3 l)
{
    return vec3(blendReflectChannel(b.r, l.r), blendReflectChannel(b.g, l.g), blendReflectChannel(b.b, l.b));
}

vec3 blendGlow(vec3 b, vec3 l)
{
    return vec3(blendReflectChannel(l.r, b.r), blendReflectChannel(l.g, b.g), blendReflectChannel(l.b, b.b));
}

vec3 blendDarkerColor(vec3 b, vec3 l)
{
    return blendLuma(b) > blendLuma(l) ? l : b;
}

vec3 blendLighterColor(vec3 b, vec3 l)
{
    return blendLuma(b) > blendLuma(l) ? b : l;
}

vec3 blendHue(vec3 b, vec3 l)
{
    vec3 base = RGBtoLumaChromaHue(b);
    vec3 layer = RGBtoLumaChromaHue(l);
    base.z = layer.z;
    if (layer.y <= 0.0f)
        base.y = 0.0f;
    return LumaChromaHuetoRGB(base);
}

vec3 blendSaturation(vec3 b, vec3 l)
{
    vec3 base = RGBtoLumaChromaHue(b);
    if (base.y > 0.0f)
        base.y = RGBtoLumaChromaHue(l).y;
    return LumaChromaHuetoRGB(base);
}

vec3 blendColor(vec3 b, vec3 l)
{
    vec3 base = RGBtoLumaChromaHue(b);
    vec3 layer = RGBtoLumaChromaHue(l);
    return LumaChromaHuetoRGB(vec3(base.x, layer.y, layer.z));
}

vec3 blendLuminosity(vec3 b, vec3 l)
{
    vec3 base = RGBtoLumaChromaHue(b);
    base.x = RGBtoLumaChromaHue(l).x;
    return LumaChromaHuetoRGB(base);
}

// Lays a layer of opacity aA over a base of opacity aB, with the mode's colour where both are present. Where neither
// is, the base's colour stays, with alpha 0.
vec4 blendComposite(vec3 layer, float aA, vec3 base, float aB, vec3 blended)
{
    float aF = aA + aB - aA * aB;
    if (!(aF > 0.0f))
        return vec4(base, aF);
    vec3 color = layer * (aA * (1.0f - aB)) + blended * (aA * aB) + base * ((1.0f - aA) * aB);
    return vec4(color / aF, aF);
}
