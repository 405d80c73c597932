#version 450
#define BLEND_MODE blendLinearLight
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
