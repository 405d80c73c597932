#version 450
#define BLEND_MODE blendDarken
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
