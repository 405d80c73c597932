#version 450
#define BLEND_MODE blendVividLight
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
