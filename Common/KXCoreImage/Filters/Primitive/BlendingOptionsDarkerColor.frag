#version 450
#define BLEND_MODE blendDarkerColor
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
