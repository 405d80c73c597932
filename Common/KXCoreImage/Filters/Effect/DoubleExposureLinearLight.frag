#version 450
#define DE_BLEND blendLinearLight
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
