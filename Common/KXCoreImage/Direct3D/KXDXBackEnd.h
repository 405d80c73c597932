#pragma once

#include "Common/KXCoreImage/GPU/KXGPUBackEnd.h"

/// Starts and stops Direct3D 12 for the device manager.
class KXDXBackEnd final : public KXGPUBackEnd {
public:
    static KXDXBackEnd* sharedInstance();

    int start(const KXQtPath& cacheFolder, const Options& options) override;
    void shutdown() override;

    KXGPUDevice* defaultDevice() const override;
    std::vector<KXGPUDevice*> devices() const override;

    /// Logs nothing: this platform can't read the memory budgets.
    void dumpBudgets() const override {}
};
