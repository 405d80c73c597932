#version 450
#define BLEND_MODE blendPhoenix
#include "Common/KXCoreImage/Filters/Primitive/Blend.glsl"
