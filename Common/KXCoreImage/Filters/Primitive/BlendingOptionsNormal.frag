#version 450
#define BLEND_MODE blendNormal
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
