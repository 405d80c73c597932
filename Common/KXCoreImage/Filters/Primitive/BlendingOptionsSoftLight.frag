#version 450
#define BLEND_MODE blendSoftLight
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
