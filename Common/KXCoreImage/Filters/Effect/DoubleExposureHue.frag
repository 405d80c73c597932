#version 450
#define DE_BLEND blendHue
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
