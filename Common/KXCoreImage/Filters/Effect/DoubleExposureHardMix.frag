#version 450
#define DE_BLEND blendHardMix
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
