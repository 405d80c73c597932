#include "Common/KXCoreImage/GPU/KXGPUBackEnd.h"

#include "Common/KXCoreImage/Vulkan/KXVKBackEnd.h"

KXGPUBackEnd* KXGPUBackEnd::forEngine(KXGPUDeviceType engine)
{
    return engine == KXGPUDeviceType::Vulkan ? KXVKBackEnd::sharedInstance() : nullptr;
}
