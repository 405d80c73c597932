#pragma once

#include "Common/KXCoreImage/GPU/KXGPUComputePass.h"

class KXDXCmdBuffer;
class KXDXContext;

/// Records one dispatch on Direct3D 12: it moves what it binds into the states that the kernel needs, fills one
/// descriptor table per binding from the command buffer's shader-visible descriptors, dispatches, and leaves its
/// images ready to be sampled. The kernel's image bindings take the pass's images in order, and its buffer bindings
/// the storage buffers.
class KXDXComputePass final : public KXGPUComputePass {
public:
    explicit KXDXComputePass(KXDXContext* context);

    int recordCommands(KXGPUCmdBuffer* cmdBuffer) override;

    /// Copies the views of the uniforms, images and buffers into the command buffer's descriptors and binds them.
    int updateDescriptors(KXGPUCmdBuffer* cmdBuffer);
};
