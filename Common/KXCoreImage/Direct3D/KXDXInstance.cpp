#include "Common/KXCoreImage/Direct3D/KXDXInstance.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

KXDXInstance* KXDXInstance::sharedInstance()
{
    static KXDXInstance instance;
    return &instance;
}

int KXDXInstance::initialize(bool debug)
{
    if (mInitialized)
        return kKXNoError;
    mInitialized = true;
    mDebug = debug;
    if (debug)
        KXLogUTF8("D3D: Debug Enabled");

    KXDXPtr<ID3D12Device> native;
    if (const HRESULT result = KXDXCreateNativeDevice(native); FAILED(result)) {
        KXLogUTF8("D3D: no device on the default adapter hr=%s (0x%08X)", KXDXErrorName(result), unsigned(result));
        return kKXNoError;
    }
    auto device = KXMakeShared<KXDXDevice>(KXDXAdapterDesc {}, native, debug);
    if (const int status = device->initialize(mCacheFolder)) {
        KXLogUTF8("D3D: the device of the default adapter failed to initialize (%d)", status);
        return kKXNoError;
    }
    mDevices.push_back(std::move(device));
    return kKXNoError;
}

int KXDXInstance::setupDefaultDeviceFromAdapterLuid(uint32_t lowPart, int32_t highPart)
{
    KX_REQUIRE(!mDevices.empty(), kKXErrNotFound);
    const uint64_t luid = uint64_t(lowPart) | (uint64_t(uint32_t(highPart)) << 32);
    mDefaultDevice = mDevices.front().get();
    for (const KXSharedPtrCpp<KXDXDevice>& device : mDevices) {
        if (device->luid() == luid) {
            mDefaultDevice = device.get();
            break;
        }
    }
    return kKXNoError;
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
    for (const KXSharedPtrCpp<KXDXDevice>& device : mDevices)
        KX_LOGGED(device->shutdown());
    mDefaultDevice = nullptr;
    mDevices.clear();
    mInitialized = false;
}
