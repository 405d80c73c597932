#pragma once

#include "Common/KXCoreImage/GPU/KXGPUBackEnd.h"

#include <memory>

class KXCoreVulkanWindow;

/// Starts and stops Vulkan for the device manager.
class KXVKBackEnd final : public KXGPUBackEnd {
public:
    static KXVKBackEnd* sharedInstance();

    int start(const KXQtPath& cacheFolder, const Options& options) override;
    void shutdown() override;

    KXGPUDevice* defaultDevice() const override;
    std::vector<KXGPUDevice*> devices() const override;
    void dumpBudgets() const override;

    /// The window that profilers attach to; null unless it was asked for.
    KXCoreVulkanWindow* window() const { return mWindow.get(); }

private:
    KXVKBackEnd();
    ~KXVKBackEnd() override;

    int initializeVulkan(const KXQtPath& cacheFolder, const Options& options);

    std::unique_ptr<KXCoreVulkanWindow> mWindow;
};
