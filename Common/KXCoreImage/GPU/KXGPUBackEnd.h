#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTypes.h"

#include <vector>

class KXGPUDevice;
class KXQtPath;

/// What KXGPUDeviceMgr needs of a graphics engine, so that it depends on none of them.
class KXGPUBackEnd {
public:
    struct Options {
        bool enableValidation = false;
        bool createWindow = false; ///< Makes a window and its surface, which graphics profilers need.
    };

    virtual ~KXGPUBackEnd() = default;

    /// The back end of an engine, which lives as long as the process; null for an engine that this build lacks.
    static KXGPUBackEnd* forEngine(KXGPUDeviceType engine);

    /// Creates the devices and chooses the default one. `cacheFolder` exists.
    virtual int start(const KXQtPath& cacheFolder, const Options& options) = 0;

    /// Does nothing when the back end isn't running.
    virtual void shutdown() = 0;

    virtual KXGPUDevice* defaultDevice() const = 0;
    virtual std::vector<KXGPUDevice*> devices() const = 0;

    /// Logs the default device's memory budgets, if there is one.
    virtual void dumpBudgets() const = 0;
};
