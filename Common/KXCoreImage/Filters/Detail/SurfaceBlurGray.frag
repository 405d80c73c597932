#version 450
#define GRAY
#include "Common/KXCoreImage/Filters/Detail/SurfaceBlur.glsl"
