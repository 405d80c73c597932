#version 450
#define HAS_TABLE
#include "Common/KXCoreImage/Filters/Tone/ColorLookup.glsl"
