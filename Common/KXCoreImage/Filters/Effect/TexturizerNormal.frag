#version 450
#define TEXTURE_BLEND blendNormal
#include "Common/KXCoreImage/Filters/Effect/Texturizer.glsl"
