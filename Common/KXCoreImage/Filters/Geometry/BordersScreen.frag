#version 450
// The borders kernel of one blend mode.
#define BORDERS_MODE 3
#include "Common/KXCoreImage/Filters/Geometry/Borders.glsl"
