#version 450
#define DE_BLEND blendColorBurn
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
