#version 450
#define DE_BLEND blendNormal
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
