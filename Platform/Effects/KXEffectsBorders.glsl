// The borders filter's colour formulas, written once for its kernels and its CPU path: the kernels include this file
// as GLSL, KXEffectsBorders.cpp as C++ over glm (see KXEffectsBlendModes.glsl for what the two languages share).
//
// The nine blend modes of a border, by their index: 0 normal, 1 lighten, 2 darken, 3 screen, 4 multiply, 5 soft
// light, 6 overlay, 7 hard light, 8 colour.

#include "Platform/Effects/KXEffectsLumaChromaHue.glsl"

// Positive brightness lifts the tone curve, negative lowers it.
float bordersBrightness4(float x, float b)
{
    float b2 = 2.0f * b;
    float a = b2 > 0.0f ? 1.0f / (1.0f + b2) : 1.0f - b2;
    return x / (a + (1.0f - a) * x);
}

// The hue is a shift in turns.
vec3 HueSaturationBrightness(vec3 rgb, vec3 hsbShift)
{
    vec3 hsb = RGB2HSB(rgb);
    hsb.x = fract(hsb.x + hsbShift.x + 1.0f);
    hsb.y = min(1.0f, hsb.y * (1.0f + hsbShift.y));
    hsb.z = bordersBrightness4(hsb.z, hsbShift.z);
    return HSB2RGB(hsb);
}

// Adjusts, tints and inverts the border's colours.
vec3 bordersRecolour(vec3 rgb, vec3 hsbShift, vec3 colorizeColor, float colorizeAmount, float invert)
{
    vec3 c = HueSaturationBrightness(rgb, hsbShift);
    c = mix(c, colorizeColor * c, colorizeAmount);
    return invert * (vec3(1.0f) - c) + (1.0f - invert) * c;
}

float bordersOverlayChannel(float base, float layer)
{
    return base < 0.5f ? 2.0f * base * layer : 2.0f * (base + layer - base * layer) - 1.0f;
}

vec3 BlendFilter(int mode, vec3 base, vec3 layer)
{
    if (mode == 1)
        return max(base, layer);
    if (mode == 2)
        return min(base, layer);
    if (mode == 3)
        return vec3(1.0f) - (vec3(1.0f) - base) * (vec3(1.0f) - layer);
    if (mode == 4)
        return layer * base;
    if (mode == 5)
        return base * (base + 2.0f * layer * (vec3(1.0f) - base));
    if (mode == 6)
        return vec3(bordersOverlayChannel(base.r, layer.r), bordersOverlayChannel(base.g, layer.g),
                    bordersOverlayChannel(base.b, layer.b));
    if (mode == 7)
        return vec3(bordersOverlayChannel(layer.r, base.r), bordersOverlayChannel(layer.g, base.g),
                    bordersOverlayChannel(layer.b, base.b));
    if (mode == 8) {
        vec3 lb = RGBtoLumaChromaHue(base);
        vec3 ll = RGBtoLumaChromaHue(layer);
        return LumaChromaHuetoRGB(vec3(lb.x, ll.y, ll.z));
    }
    return layer;
}

// The border (with its own alpha) at `opacity` over the photo, where both show as `blended`.
vec4 BlendPixels(vec4 border, float opacity, vec4 photo, vec3 blended)
{
    float u = border.a * opacity;
    float v = photo.a;
    float t = u + v - u * v;
    vec3 base = vec3(photo.x, photo.y, photo.z);
    vec3 layer = vec3(border.x, border.y, border.z);
    vec3 rgb = base;
    if (t > 0.0f)
        rgb = (layer * u * (1.0f - v) + blended * u * v + base * (1.0f - u) * v) / t;
    return vec4(rgb, t);
}
