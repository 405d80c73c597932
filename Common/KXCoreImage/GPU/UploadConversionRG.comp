#version 450

#define TARGET_FORMAT rg16f
#define CHANNELS 2
#include "Common/KXCoreImage/GPU/UploadConversion.glsl"
