#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXSharedPtr.h"

#include <vector>

class KXDXDevice;

/// The process's entry to Direct3D 12: it creates the devices and chooses the default one. This platform has no
/// adapter list, so there is one device, on the default adapter. Called only by the thread that starts and stops the
/// GPU device manager; the accessors are safe on any thread while the devices live.
class KXDXInstance {
public:
    static KXDXInstance* sharedInstance();

    /// Creates the devices once; later calls keep the debug flag and return 0 at once, until `shutdown`. An adapter
    /// whose device fails is skipped.
    int initialize(bool debug);

    /// Chooses the device of the adapter with that LUID. kKXErrNotFound without devices, and without a match, which
    /// logs the adapters there are; either way the default device is cleared first.
    int setupDefaultDeviceFromAdapterLuid(uint32_t lowPart, int32_t highPart);

    KXDXDevice* defaultDevice() const { return mDefaultDevice; }
    std::vector<KXDXDevice*> devices() const;
    bool debugEnabled() const { return mDebug; }

    KXQtPath cacheFolderPath() const { return mCacheFolder; }
    void setCacheFolderPath(const KXQtPath& folder) { mCacheFolder = folder; }

    /// Shuts the devices down and releases them; the instance starts once, and a later `initialize` makes none.
    void shutdown();

private:
    KXDXInstance();

    bool mInitialized = false;
    bool mDebug = false;
    /// Whether frame capture is on, as the device manager's setting stands when the library loads: each device made
    /// starts with it.
    const bool mCaptureEnabled;
    std::vector<KXSharedPtrCpp<KXDXDevice>> mDevices;
    KXDXDevice* mDefaultDevice = nullptr;
    KXQtPath mCacheFolder;
};
