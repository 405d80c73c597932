#version 450
#define DE_BLEND blendColor
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
