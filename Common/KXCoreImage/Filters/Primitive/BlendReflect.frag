#version 450
#define BLEND_MODE blendReflect
#include "Common/KXCoreImage/Filters/Primitive/Blend.glsl"
