#version 450
#define BLEND_MODE blendLighten
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
