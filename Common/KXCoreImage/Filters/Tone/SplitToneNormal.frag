#version 450
#define BLEND(base, layer) (layer)
#include "Common/KXCoreImage/Filters/Tone/SplitTone.glsl"
