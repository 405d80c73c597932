#version 450
#define DE_BLEND blendVividLight
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
