#version 450
#define BLEND_MODE blendDivide
#include "Common/KXCoreImage/Filters/Primitive/Blend.glsl"
