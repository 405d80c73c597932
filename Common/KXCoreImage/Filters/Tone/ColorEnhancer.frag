#version 450
#include "Common/KXCoreImage/Filters/Tone/ColorEnhancer.glsl"
