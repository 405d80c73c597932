#version 450
#define BLEND_MODE blendColorDodge
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
