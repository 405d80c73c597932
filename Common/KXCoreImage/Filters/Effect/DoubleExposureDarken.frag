#version 450
#define DE_BLEND blendDarken
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
