#version 450
#define BLEND_MODE blendSubtract
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
