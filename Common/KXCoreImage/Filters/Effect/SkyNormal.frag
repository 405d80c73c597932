#version 450
#define SKY_BLEND_MODE 0
#include "Common/KXCoreImage/Filters/Effect/Sky.glsl"
