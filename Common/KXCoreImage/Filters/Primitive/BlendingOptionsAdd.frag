#version 450
#define BLEND_MODE blendAdd
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
