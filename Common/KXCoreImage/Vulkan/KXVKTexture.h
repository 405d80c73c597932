#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTexture.h"

/// A texture of the Vulkan back end. All that is particular to Vulkan lies in its `KXVKImage`.
class KXVKTexture final : public KXGPUTexture {};
