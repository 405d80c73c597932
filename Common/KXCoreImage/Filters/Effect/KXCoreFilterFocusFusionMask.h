#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <atomic>

/// The area that one source gives to a focus stack: white where the segment image (input 0, grey level k / N for
/// source k of N) names the source at the mask index, black elsewhere, opaque everywhere.
class KXCoreFilterFocusFusionMask final : public KXCoreFilterOf<KXCoreFilterFocusFusionMask> {
public:
    static const KXFilterDefinition kDefinition;

    int numImages() const { return mNumImages; }
    void setNumImages(int count) { mNumImages = count; }
    /// -1 names no source.
    int maskIndex() const { return mMaskIndex; }
    void setMaskIndex(int index) { mMaskIndex = index; }
    void setSegmentImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    KXCoreImage* segmentImage() const { return inputImageAtIndex(0); }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int maxCPUThreads() const override { return 1; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    int mNumImages = 0;
    int mMaskIndex = -1;
    /// Set by the progress object's cancel callback during applyToCPUImage, read between rows.
    mutable std::atomic<bool> mCancelled = false;
};
