#version 450
#define BLEND_MODE blendDifference
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
