#pragma once

#include "Common/KXCoreImage/Engine/KXCorePixelJobBase.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"

#include <list>

class KXCoreContext;

/// Copies pixel pairs, in order, into each copy that a destination pair holds.
class KXCorePixelJobBlit final : public KXCorePixelJobBase {
public:
    void setSrc(const std::list<KXCorePixelPair>& sources) { mSources = sources; }
    void setDst(KXCorePixelPair* destination) { mDestination = KXRetain(destination); }
    /// The rectangle to copy from every source. When it is empty, as at first, each is copied whole.
    void setDrawR(_KXRect rect) { mDrawR = rect; }

    OutputMode outputMode() const override { return kOutputModeTexture; }

protected:
    int runImpl() override;
    /// Draws through a context of the job's settings, so that a cancel of the job's progress reaches the copy.
    int blitGPU();
    /// The copies of `blitGPU`, then the mipmaps, between the context's begin and end.
    int drawSources(KXCoreContext& context, KXGPUTexture* target);
    int blitCPU();
    int createTextureCoreImage(const KXCorePixelPair& pair, KXSharedPtrCpp<KXCoreImage>& image);

private:
    _KXRect rectToCopy(const KXCorePixelPair& source) const;

    std::list<KXCorePixelPair> mSources;
    KXSharedPtrCpp<KXCorePixelPair> mDestination;
    _KXRect mDrawR;
};
