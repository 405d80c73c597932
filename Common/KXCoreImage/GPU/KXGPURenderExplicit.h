#pragma once

#include "Common/KXCoreImage/GPU/KXGPURender.h"
#include "Common/KXCoreImage/GPU/KXGPUTypes.h"

#include <memory>
#include <vector>

class KXGPUCmdBuffer;
class KXGPUImage;

/// Carries a render out with a command buffer and a job of its own. A filter that draws with QPainter is drawn on the
/// CPU and uploaded instead.
class KXGPURenderExplicit : public KXGPURender {
public:
    using KXGPURender::KXGPURender;

    int render(_KXRectF region) override;
    int renderRegion(_KXRectF region) override;
    int renderSignalled(_KXRectF region) override;
    int renderDirect(_KXRectF region) override;

    bool signalCompletion() const { return mSignalCompletion; }

protected:
    /// What the draw's submission signals: nothing unless `signalCompletion`, and then one semaphore.
    virtual KXGPUSemaphoreValues signalSemaphores() = 0;

    /// Records the draw and queues it.
    virtual int renderExplicit(_KXRectF region);

private:
    int renderQPainter(_KXRectF region);
    int recordDraw(_KXRectF region, std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer);
    std::vector<KXGPUTexture*> inputTextures() const;
    int addInputTextures(KXGPUCmdBuffer& cmdBuffer);
    int submitDraw(const std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer);

    bool mSignalCompletion = false;
};
