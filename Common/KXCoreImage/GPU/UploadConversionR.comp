#version 450

#define TARGET_FORMAT r16f
#define CHANNELS 1
#include "Common/KXCoreImage/GPU/UploadConversion.glsl"
