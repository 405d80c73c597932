#version 450
#define DE_BLEND blendMultiply
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
