#version 450
#define DE_BLEND blendSaturation
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
