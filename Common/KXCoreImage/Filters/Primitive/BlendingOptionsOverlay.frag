#version 450
#define BLEND_MODE blendOverlay
#include "Common/KXCoreImage/Filters/Primitive/BlendingOptions.glsl"
