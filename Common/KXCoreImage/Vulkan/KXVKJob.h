#pragma once

#include "Common/KXCoreImage/GPU/KXGPUJob.h"

/// A job of the Vulkan back end, which needs nothing beyond the shared class.
class KXVKJob final : public KXGPUJob {
public:
    using KXGPUJob::KXGPUJob;
};
