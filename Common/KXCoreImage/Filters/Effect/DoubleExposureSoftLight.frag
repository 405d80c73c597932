#version 450
#define DE_BLEND blendSoftLight
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
