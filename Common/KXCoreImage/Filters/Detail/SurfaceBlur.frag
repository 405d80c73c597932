#version 450
#include "Common/KXCoreImage/Filters/Detail/SurfaceBlur.glsl"
