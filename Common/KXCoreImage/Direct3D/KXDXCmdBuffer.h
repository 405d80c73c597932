#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderVisibleDescHeapPool.h"
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"

#include <vector>

inline ID3D12GraphicsCommandList* KXDXCommands(const KXGPUNativeCmdBufferHdl& handle)
{
    return static_cast<ID3D12GraphicsCommandList*>(handle.cmdBuffer);
}

/// Records into a Direct3D 12 command list of its context. The shader-visible descriptors that its passes take live
/// as long as it does, and a job keeps it until the GPU has finished it, so they are reused only after that. One
/// thread at a time uses it.
class KXDXCmdBuffer final : public KXGPUCmdBuffer {
public:
    using DescriptorRange = KXDXShaderVisibleDescHeapPool::Range;

    using KXGPUCmdBuffer::KXGPUCmdBuffer;
    ~KXDXCmdBuffer() override;

    /// Copies the upload's buffer into its whole image, which ends ready to be sampled.
    int recordUpload(const std::shared_ptr<KXGPUUploadInfo>& upload) override;

    /// `count` contiguous descriptors of a shader-visible heap, which go back to the pool with the command buffer.
    int allocateShaderVisibleDescriptors(uint64_t count, DescriptorRange& range);

protected:
    int endRecordingNative(const KXGPUNativeCmdBufferHdl& handle) override;

private:
    KXDXShaderVisibleDescHeapPool::Heap* mPreferredHeap = nullptr;
    std::vector<DescriptorRange> mDescriptorAllocations;
};
