#version 450
#define TEXTURE_BLEND blendOverlay
#include "Common/KXCoreImage/Filters/Effect/Texturizer.glsl"
