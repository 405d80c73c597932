#pragma once

#include "Common/KXCoreImage/GPU/KXGPURenderExplicit.h"

/// Draws a filter on Vulkan.
class KXVKRender final : public KXGPURenderExplicit {
public:
    using KXGPURenderExplicit::KXGPURenderExplicit;

protected:
    /// A binary semaphore for a render to the screen, and otherwise a new value of the context's timeline.
    KXGPUSemaphoreValues signalSemaphores() override;
};
