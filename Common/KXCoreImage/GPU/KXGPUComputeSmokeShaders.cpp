/*
 * Each function passes one kernel, named through KX_KERNEL, to KXGPUSpirvCode::forKernel and
 * returns the resulting pointer unchanged.
 */
#include "Common/KXCoreImage/GPU/KXGPUComputeSmokeShaders.h"

#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"

KXGPUSpirvCode* KXGPUComputeSmokeShaders::sampledAndStorage()
{
    return KXGPUSpirvCode::forKernel(KX_KERNEL(SmokeSampledAndStorage_comp));
}

KXGPUSpirvCode* KXGPUComputeSmokeShaders::storageOnly()
{
    return KXGPUSpirvCode::forKernel(KX_KERNEL(SmokeStorageOnly_comp));
}
