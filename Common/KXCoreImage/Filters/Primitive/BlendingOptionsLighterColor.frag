#version 450
#define BLEND_MODE blendLighterColor
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
