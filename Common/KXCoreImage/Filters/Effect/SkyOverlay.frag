#version 450
#define SKY_BLEND_MODE 6
#include "Common/KXCoreImage/Filters/Effect/Sky.glsl"
