#version 450
#define DE_BLEND blendLighten
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
