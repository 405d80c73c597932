/*
 * Records the copy of uniform data from the staging buffer to the device buffer; without a staging
 * buffer it succeeds and records nothing.
 */
#include "Common/KXCoreImage/GPU/KXGPUExplicitShaderVariables.h"

#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Platform/Core/KXErrors.h"

int KXGPUExplicitShaderVariables::recordCmds(KXGPUCmdBuffer* cmdBuffer)
{
    if (!mStagingBuffer)
        return kKXNoError;
    return KX_LOGGED(mDevice->recordBufferCopy(cmdBuffer->nativeCmdBuffer(), mSize, mStagingBuffer, mDeviceBuffer));
}
