#version 450
#define BLEND(base, layer) max(base, layer)
#include "Common/KXCoreImage/Filters/Tone/SplitTone.glsl"
