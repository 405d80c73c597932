#version 450
#define BLEND_MODE blendHardMix
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
