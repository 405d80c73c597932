#pragma once

#include "Common/KXCoreML/Features/KXCoreMLImageGenerationParams.h"
#include "Platform/Foundation/CFBase.h"

#include <vector>

/// The on-device latent-diffusion inpainting models.
class KXCoreMLStableDiffusionInpaint {
public:
    /// The methods of the models whose manifests solve `problem` alone, greatest version first, with their
    /// predefined prompts. A model whose archive this machine can't run is listed as not available.
    static std::vector<KXCoreMLImageGenerationMethod> methods(CFStringRef problem);
    static std::vector<KXCoreMLImageGenerationMethod> methods();
};
