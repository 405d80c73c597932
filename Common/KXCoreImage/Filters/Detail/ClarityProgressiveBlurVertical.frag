#version 450
#define DOWN
#include "Common/KXCoreImage/Filters/Detail/ClarityProgressiveBlur.glsl"
