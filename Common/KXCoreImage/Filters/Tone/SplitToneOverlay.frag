#version 450
#define BLEND(base, layer) mix(2.0 * (base) * (layer), 2.0 * ((base) + (layer) - (base) * (layer)) - 1.0, step(vec3(0.5), base))
#include "Common/KXCoreImage/Filters/Tone/SplitTone.glsl"
