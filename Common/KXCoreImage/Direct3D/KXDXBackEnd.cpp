/*
 * Presents the shared KXDXInstance through the general GPU device types; the state lives in that
 * instance, not here.
 */
#include "Common/KXCoreImage/Direct3D/KXDXBackEnd.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXInstance.h"
#include "Platform/Core/KXErrors.h"

KXDXBackEnd* KXDXBackEnd::sharedInstance()
{
    static KXDXBackEnd backEnd;
    return &backEnd;
}

// An existing default device makes this a successful no-op, so a later call's cache folder and
// options are ignored. Otherwise the folder is set before the instance is initialized.
int KXDXBackEnd::start(const KXQtPath& cacheFolder, const Options& options)
{
    KXDXInstance* instance = KXDXInstance::sharedInstance();
    if (instance->defaultDevice())
        return kKXNoError;
    instance->setCacheFolderPath(cacheFolder);
    KX_TRY(instance->initialize(options.enableValidation));
    // Without an adapter list there is no adapter for a window system to prefer.
    KX_TRY(instance->setupDefaultDeviceFromAdapterLuid(0, 0));
    return kKXNoError;
}

void KXDXBackEnd::shutdown()
{
    KXDXInstance::sharedInstance()->shutdown();
}

KXGPUDevice* KXDXBackEnd::defaultDevice() const
{
    return KXDXInstance::sharedInstance()->defaultDevice();
}

std::vector<KXGPUDevice*> KXDXBackEnd::devices() const
{
    std::vector<KXGPUDevice*> list;
    // A vector of derived pointers does not convert to one of base pointers, so each is added
    // singly, in the same order.
    for (KXDXDevice* device : KXDXInstance::sharedInstance()->devices())
        list.push_back(device);
    return list;
}
