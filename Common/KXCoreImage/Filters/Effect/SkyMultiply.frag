#version 450
#define SKY_BLEND_MODE 1
#include "Common/KXCoreImage/Filters/Effect/Sky.glsl"
