#version 450
#define BLEND_MODE blendDiff2
#include "Common/KXCoreImage/Filters/Primitive/Blend.glsl"
