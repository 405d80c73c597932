#version 450
#define TEXTURE_BLEND blendSoftLight
#include "Common/KXCoreImage/Filters/Effect/Texturizer.glsl"
