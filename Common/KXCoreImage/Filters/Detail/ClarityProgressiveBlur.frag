#version 450
#include "Common/KXCoreImage/Filters/Detail/ClarityProgressiveBlur.glsl"
