#version 450
#define BLEND(base, layer) (1.0 - (1.0 - (base)) * (1.0 - (layer)))
#include "Common/KXCoreImage/Filters/Tone/SplitTone.glsl"
