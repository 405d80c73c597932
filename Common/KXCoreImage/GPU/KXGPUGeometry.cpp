/*
 * Brings a pass's vertex and index data to the GPU in two steps. createBuffers writes them into
 * buffers that are made on first need and kept for later draws, and recordBufferCopies then
 * records the copies into a command buffer. Vertex data must be set before the first step.
 */
#include "Common/KXCoreImage/GPU/KXGPUGeometry.h"

#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXErrors.h"

namespace {

std::shared_ptr<KXGPUBuffer> makeBuffer(KXGPUDevice* device)
{
    // Room to spare, so that a few more vertices don't cost new buffers.
    constexpr float kGrowthFactor = 1.2f;

    auto buffer = std::make_shared<KXGPUBuffer>(device);
    buffer->setGrowthFactor(kGrowthFactor);
    return buffer;
}

} // namespace

int KXGPUGeometry::createBuffers()
{
    KX_REQUIRE(mVertexData, kKXErrBadData);
    // With both buffers gone, recordBufferCopies has nothing to record and still succeeds.
    if (mVertexData->dataSize() == 0) {
        mVertexBuffer.reset();
        mIndexBuffer.reset();
        return kKXNoError;
    }

    if (!mVertexBuffer)
        mVertexBuffer = makeBuffer(mDevice);
    if (!mIndexBuffer && mVertexData->indexCount() > 0)
        mIndexBuffer = makeBuffer(mDevice);

    KX_TRY(mVertexBuffer->setVertexData(mVertexData->data(), mVertexData->dataSize()));
    // The test is on the buffer, not on the index count, so an index buffer kept from earlier data
    // is written here too.
    if (mIndexBuffer)
        KX_TRY(mIndexBuffer->setIndexData(mVertexData->indexData(), mVertexData->indexDataSize()));
    didRecreateBuffers();
    return kKXNoError;
}

int KXGPUGeometry::recordBufferCopies(KXGPUCmdBuffer* cmdBuffer)
{
    for (KXGPUBuffer* buffer : {mVertexBuffer.get(), mIndexBuffer.get()}) {
        if (buffer)
            KX_TRY(buffer->recordCopy(cmdBuffer->nativeCmdBuffer()));
    }
    return kKXNoError;
}
