#version 450
#define BLEND_MODE blendGlow
#include "Common/KXCoreImage/Filters/Primitive/Blend.glsl"
