#version 450
#include "Common/KXCoreImage/Filters/Detail/GaussianBlur1D.glsl"
