#version 450
#define DE_BLEND blendLighterColor
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
