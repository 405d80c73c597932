#version 450
#define DE_BLEND blendDarkerColor
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
