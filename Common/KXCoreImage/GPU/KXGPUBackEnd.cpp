/*
 * Maps a device type to its back end's shared instance; types other than Vulkan and DirectX 12
 * give null.
 */
#include "Common/KXCoreImage/GPU/KXGPUBackEnd.h"

#include "Common/KXCoreImage/Direct3D/KXDXBackEnd.h"
#include "Common/KXCoreImage/Vulkan/KXVKBackEnd.h"

KXGPUBackEnd* KXGPUBackEnd::forEngine(KXGPUDeviceType engine)
{
    switch (engine) {
    case KXGPUDeviceType::Vulkan: return KXVKBackEnd::sharedInstance();
    case KXGPUDeviceType::DirectX12: return KXDXBackEnd::sharedInstance();
    default: return nullptr;
    }
}
