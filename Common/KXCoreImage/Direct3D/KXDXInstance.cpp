/*
 * Owns the process's Direct3D 12 devices from creation to shutdown. `initialize` tries once to
 * make a device on the default adapter, and `setupDefaultDeviceFromAdapterLuid` then picks the
 * default from those that came up. The cache folder has to be set before `initialize`, which hands
 * it to the device. The pointers given out are borrowed from `mDevices` and end with `shutdown`.
 */
#include "Common/KXCoreImage/Direct3D/KXDXInstance.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

KXDXInstance* KXDXInstance::sharedInstance()
{
    static KXDXInstance instance;
    return &instance;
}

namespace {

// Made as the library loads, before the device manager reads its settings.
[[maybe_unused]] const KXDXInstance* const sLoadedInstance = KXDXInstance::sharedInstance();

} // namespace

KXDXInstance::KXDXInstance()
    : mCaptureEnabled(KXGPUDeviceMgr::enablePix())
{
}

int KXDXInstance::initialize(bool debug)
{
    mDebug = debug;
    if (mInitialized)
        return kKXNoError;
    // Set before the attempt, so a failed start isn't repeated by the next call.
    mInitialized = true;
    if (debug)
        KXLogUTF8("D3D: Debug Enabled");

    KXDXPtr<ID3D12Device> native;
    if (const HRESULT result = KXDXCreateNativeDevice(native); FAILED(result)) {
        KXLogUTF8("D3D: no device on the default adapter hr=%s (0x%08X)", KXDXErrorName(result), unsigned(result));
        // No device is still a success here; the caller learns of it from an empty `devices()` or
        // from kKXErrNotFound when choosing the default.
        return kKXNoError;
    }
    auto device = KXMakeShared<KXDXDevice>(KXDXAdapterDesc {}, native, debug);
    device->setCaptureEnabled(mCaptureEnabled);
    if (const int status = device->initialize(mCacheFolder)) {
        KXLogUTF8("D3D: the device of the default adapter failed to initialize (%d)", status);
        return kKXNoError;
    }
    mDevices.push_back(std::move(device));
    return kKXNoError;
}

int KXDXInstance::setupDefaultDeviceFromAdapterLuid(uint32_t lowPart, int32_t highPart)
{
    mDefaultDevice = nullptr;
    KX_REQUIRE(!mDevices.empty(), kKXErrNotFound);
    QStringList adapters;
    for (const KXSharedPtrCpp<KXDXDevice>& device : mDevices) {
        char name[256];
        device->name(name, sizeof(name));
        // The 64-bit LUID is split into its halves, the upper one signed: 0x000000010000ABCD gives
        // low 43981 and high 1, and an upper half of 0xFFFFFFFF gives -1.
        const uint32_t low = uint32_t(device->luid());
        const int32_t high = int32_t(uint32_t(device->luid() >> 32));
        adapters << QString("%1 (LUID %2,%3)").arg(QString::fromUtf8(name)).arg(low).arg(high);
        if (low == lowPart && high == highPart) {
            mDefaultDevice = device.get();
            return kKXNoError;
        }
    }
    KXQtStringUtils::KXLogQString(QString("D3D: No DirectX device matched Qt default adapter LUID (%1,%2). Available "
                                          "adapters: [%3]")
                                      .arg(lowPart)
                                      .arg(highPart)
                                      .arg(adapters.join(", ")));
    return KX_LOGGED(kKXErrNotFound);
}

std::vector<KXDXDevice*> KXDXInstance::devices() const
{
    std::vector<KXDXDevice*> list;
    for (const KXSharedPtrCpp<KXDXDevice>& device : mDevices)
        list.push_back(device.get());
    return list;
}

void KXDXInstance::shutdown()
{
    // A device that fails to shut down is logged, and the loop goes on to the others.
    for (const KXSharedPtrCpp<KXDXDevice>& device : mDevices)
        KX_LOGGED(device->shutdown());
    // Points into `mDevices` without owning, so it is cleared before the devices are released.
    mDefaultDevice = nullptr;
    mDevices.clear();
}
