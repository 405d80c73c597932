#version 450
#define COLOR_PAINT
#include "Common/KXCoreImage/Filters/Tone/ColorEnhancer.glsl"
