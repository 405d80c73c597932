#version 450
#define DE_BLEND blendAdd
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
