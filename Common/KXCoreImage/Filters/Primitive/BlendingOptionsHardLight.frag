#version 450
#define BLEND_MODE blendHardLight
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
