#version 450
#define DE_BLEND blendExclusion
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
