/*
 * Keeps a pipeline's shader code and the one list of resource bindings merged from it. Setting
 * graphics code clears the compute code and the reverse, so the rebuilt list never mixes the two
 * kinds.
 */
#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"

#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Platform/Core/KXErrors.h"

int KXGPUPipeline::makeComputePipeline()
{
    return kKXErrNotImplemented;
}

void KXGPUPipeline::setKey(const KXGPUPipelineKey& key)
{
    mKey = key;
    // The setters for code overwrite this kind with their own.
    mKind = key.pipelineKind();
}

void KXGPUPipeline::setCode(KXGPUSpirvCode* vertexCode, KXGPUSpirvCode* fragmentCode)
{
    mKind = KXGPUPipelineKind::Graphics;
    mVertexCode = vertexCode;
    mFragmentCode = fragmentCode;
    mComputeCode = nullptr;
    rebuildResourceBindings();
}

void KXGPUPipeline::setComputeCode(KXGPUSpirvCode* computeCode)
{
    mKind = KXGPUPipelineKind::Compute;
    mVertexCode = nullptr;
    mFragmentCode = nullptr;
    mComputeCode = computeCode;
    rebuildResourceBindings();
}

void KXGPUPipeline::rebuildResourceBindings()
{
    // Starts from empty, so bindings of replaced code don't linger. Null stages are skipped; a
    // compute pipeline has two.
    mResourceBindings.clear();
    for (const KXGPUSpirvCode* code : {mVertexCode, mFragmentCode, mComputeCode}) {
        if (!code)
            continue;
        for (const KXGPUResourceBindingDesc& desc : code->resourceBindings())
            KXGPUMergeResourceBinding(mResourceBindings, desc);
    }
}
