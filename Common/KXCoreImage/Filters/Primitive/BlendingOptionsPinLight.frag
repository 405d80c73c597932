#version 450
#define BLEND_MODE blendPinLight
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
