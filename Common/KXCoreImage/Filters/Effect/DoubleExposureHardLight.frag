#version 450
#define DE_BLEND blendHardLight
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
