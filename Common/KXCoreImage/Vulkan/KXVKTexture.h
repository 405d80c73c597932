#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTexture.h"

/// A texture of the Vulkan back end. All that is particular to Vulkan lies in its `KXVKImage`.
class KXVKTexture final : public KXGPUTexture {
public:
    /// Not implemented, as in the base: pixels reach textures through the transfer manager.
    int blitFromKXImage(KXGPUContext* context, __KXImage* pixels) override;
};
