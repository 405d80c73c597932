#version 450
#define BLEND_MODE blendColor
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
