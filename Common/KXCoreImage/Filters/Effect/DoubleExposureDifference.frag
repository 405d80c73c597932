#version 450
#define DE_BLEND blendDifference
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
