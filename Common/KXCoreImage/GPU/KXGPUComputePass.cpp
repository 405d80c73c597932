/*
 * Sets up a compute pass from its pipeline and notes the group counts of its dispatch, which an
 * overriding recordCommands has to turn into native commands.
 */
#include "Common/KXCoreImage/GPU/KXGPUComputePass.h"

#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Platform/Core/KXErrors.h"

int KXGPUComputePass::initialize(KXGPUPipeline* pipeline)
{
    KX_TRY(KXGPUPass::initialize(pipeline));
    KX_REQUIRE(pipeline && pipeline->pipelineKind() == KXGPUPipelineKind::Compute, kKXErrBadData);

    if (KXGPUShaderVariables* variables = shaderVariables()) {
        variables->setName(pipeline->name());
        if (const KXGPUUboInfo* layout = pipeline->computeUboInfo())
            variables->setComputeUBOInfo(layout);
    }
    return kKXNoError;
}

void KXGPUComputePass::reset()
{
    // Unless mDispatched is cleared too, KXGPUCmdBuffer::dispatchCompute would refuse a pass that
    // is used again.
    clearBindings();
    mDispatched = false;
    mGroupCounts = {};
}

int KXGPUComputePass::recordCommands(KXGPUCmdBuffer*)
{
    return kKXErrNotImplemented;
}

void KXGPUComputePass::dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    mDispatched = true;
    mGroupCounts = {x, y, z};
}
