#version 450
#define DE_BLEND blendOverlay
#include "Common/KXCoreImage/Filters/Effect/DoubleExposure.glsl"
