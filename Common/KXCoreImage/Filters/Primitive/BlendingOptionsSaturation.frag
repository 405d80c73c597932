#version 450
#define BLEND_MODE blendSaturation
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
