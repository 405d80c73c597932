#version 450
#define BLEND_MODE blendHue
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
