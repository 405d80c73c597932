// The loader's table of entry points is defined here, hidden from other libraries.
#define VOLK_IMPLEMENTATION
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Platform/Core/KXLog.h"

int KXVKReportFailure(KXGPUDevice* device, int result, const char* file, int line)
{
    if (device)
        device->reportGPUFailure(result, file, line);
    else
        KXLogEvent(result, file, line);
    KXLogGetDebugAssert();
    return result;
}
