#version 450
#define DE_BLEND blendPinLight
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
