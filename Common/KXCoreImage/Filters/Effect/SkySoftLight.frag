#version 450
#define SKY_BLEND_MODE 3
#include "Common/KXCoreImage/Filters/Effect/Sky.glsl"
