#version 450
#define BLEND_MODE blendLuminosity
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
