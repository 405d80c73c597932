#version 450
#define TEXTURE_BLEND blendMultiply
#include "Common/KXCoreImage/Filters/Effect/Texturizer.glsl"
