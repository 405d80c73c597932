#version 450
#define BLEND_MODE blendMultiply
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
