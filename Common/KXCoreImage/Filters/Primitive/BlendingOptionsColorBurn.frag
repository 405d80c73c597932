#version 450
#define BLEND_MODE blendColorBurn
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
