#version 450
#define BLEND(base, layer) ((base) * (layer))
#include "Common/KXCoreImage/Filters/Tone/SplitTone.glsl"
