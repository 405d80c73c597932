#version 450
#define DE_BLEND blendSubtract
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
