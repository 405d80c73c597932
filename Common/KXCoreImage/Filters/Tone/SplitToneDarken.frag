#version 450
#define BLEND(base, layer) min(base, layer)
#include "Common/KXCoreImage/Filters/Tone/SplitTone.glsl"
