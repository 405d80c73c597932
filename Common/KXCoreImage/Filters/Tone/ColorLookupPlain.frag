#version 450
#include "Common/KXCoreImage/Filters/Tone/ColorLookup.glsl"
