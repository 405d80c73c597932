#version 450
#define BLEND_MODE blendExclusion
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
