#version 450
#define ACROSS
#include "Common/KXCoreImage/Filters/Detail/ClarityProgressiveBlur.glsl"
