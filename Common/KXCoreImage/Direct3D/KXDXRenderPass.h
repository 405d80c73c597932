#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXDescriptorStore.h"
#include "Common/KXCoreImage/GPU/KXGPURenderPass.h"
#include "Common/KXCoreImage/GPU/KXGPURenderPassCache.h"

class KXDXContext;

/// Records one draw into one render target on Direct3D 12: it clears the target when the blend asks for that,
/// discards a target that holds nothing yet, binds the uniforms and textures as descriptor tables, draws, and leaves
/// the target ready to be sampled. Its render-target view is made again for every draw.
class KXDXRenderPass final : public KXGPURenderPass {
public:
    explicit KXDXRenderPass(KXDXContext* context);
    ~KXDXRenderPass() override;

    int initialize(KXGPUPipeline* pipeline) override;
    void reset() override;
    int recordCommands(KXGPUCmdBuffer* cmdBuffer) override;

    KXDXRenderTargetViewID renderTargetView() const { return mRenderTargetView; }

private:
    int recordDraw(KXGPUCmdBuffer* cmdBuffer);
    int bindDescriptorTables(KXGPUCmdBuffer* cmdBuffer);
    void freeRenderTargetView();

    KXDXContext* mDxContext;
    KXDXRenderTargetViewID mRenderTargetView = kKXDXNoDescriptor;
};

/// The back end's graphics pass cache, as its base makes it. A context keeps its passes in the back end's
/// `KXDXPassCache`, which also holds compute passes.
class KXDXRenderPassCache final : public KXGPURenderPassCache {
public:
    using KXGPURenderPassCache::KXGPURenderPassCache;
};
