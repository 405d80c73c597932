#version 450
#define DE_BLEND blendColorDodge
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
