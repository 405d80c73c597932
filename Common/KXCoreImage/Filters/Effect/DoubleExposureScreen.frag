#version 450
#define DE_BLEND blendScreen
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
