#version 450
#define BLEND(base, layer) colorBlend(base, layer)
vec3 colorBlend(vec3 base, vec3 layer);
#include "Common/KXCoreImage/Filters/Tone/SplitTone.glsl"

// The base's luma with the layer's chroma and hue.
vec3 colorBlend(vec3 base, vec3 layer)
{
    vec3 below = RGBtoLumaChromaHue(base);
    vec3 above = RGBtoLumaChromaHue(layer);
    return LumaChromaHuetoRGB(vec3(below.x, above.y, above.z));
}
