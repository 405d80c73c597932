#version 450
#define TEXTURE_BLEND blendScreen
#include "Common/KXCoreImage/Filters/Effect/Texturizer.glsl"
