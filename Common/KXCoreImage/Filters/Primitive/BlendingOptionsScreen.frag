#version 450
#define BLEND_MODE blendScreen
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
