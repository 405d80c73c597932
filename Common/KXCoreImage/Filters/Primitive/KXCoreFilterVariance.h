#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <atomic>

/// How far an image (input 0) lies from a mean image (input 1): the squared difference of each colour channel times a
/// gain, opaque. On the CPU it runs on one thread, and clamps to full scale.
class KXCoreFilterVariance final : public KXCoreFilterOf<KXCoreFilterVariance> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreImage* averageImage() const { return inputImageAtIndex(1); }
    void setAverageImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    float gain() const { return mGain; }
    void setGain(float gain) { mGain = gain; }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int maxCPUThreads() const override { return 1; }
    /// A cancel stops it before the next row, with the rows above written, and gives kKXErrCancelled.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override { uniforms.set("uGain", mGain); }

    float mGain = 1;
    /// Set by the progress object's cancel callback during a CPU run, on the thread that cancels.
    mutable std::atomic<bool> mCancelled = false;
};
