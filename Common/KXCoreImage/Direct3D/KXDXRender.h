#pragma once

#include "Common/KXCoreImage/GPU/KXGPURenderExplicit.h"

/// Draws a filter on Direct3D 12.
class KXDXRender final : public KXGPURenderExplicit {
public:
    using KXGPURenderExplicit::KXGPURenderExplicit;

protected:
    /// A new value of the context's timeline when the render signals, and nothing otherwise.
    KXGPUSemaphoreValues signalSemaphores() override;

    int renderExplicit(_KXRectF region) override;
};
