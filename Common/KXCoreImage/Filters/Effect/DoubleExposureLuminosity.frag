#version 450
#define DE_BLEND blendLuminosity
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
