#version 450

#define TARGET_FORMAT rgba16f
#include "Common/KXCoreImage/GPU/UploadConversion.glsl"
