#version 450
// The borders kernel of one blend mode.
#define BORDERS_MODE 4
#include "Common/KXCoreImage/Filters/Geometry/Borders.glsl"
