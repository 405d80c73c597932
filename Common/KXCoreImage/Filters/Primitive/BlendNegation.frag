#version 450
#define BLEND_MODE blendNegation
#include "Common/KXCoreImage/Filters/Primitive/Blend.glsl"
