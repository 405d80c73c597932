#version 450
#define BLEND_MODE blendAverage
#include "Common/KXCoreImage/Filters/Primitive/Blend.glsl"
