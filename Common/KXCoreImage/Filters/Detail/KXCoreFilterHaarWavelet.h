#pragma once

#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterHaarWavelet1D.h"

/// A multi-level two-dimensional Haar wavelet decomposition of an image, forward, or its reconstruction, backward,
/// as a chain of one-dimensional passes across and down for each level. It draws nothing itself.
class KXCoreFilterHaarWavelet final : public KXCoreFilterOf<KXCoreFilterHaarWavelet> {
public:
    static const KXFilterDefinition kDefinition;

    int numLevels() const { return mNumLevels; }
    void setNumLevels(int levels) { mNumLevels = levels; }
    WaveletDirection direction() const { return mDirection; }
    void setDirection(WaveletDirection direction) { mDirection = direction; }
    /// The area that the passes transform; the picture's bounds, as a rule.
    _KXRectF support() const { return mSupport; }
    void setSupport(_KXRectF support) { mSupport = support; }

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override { return describe(); }
    _KXRectF roiForRect(int index, _KXRectF rect) const override { return KXRectFIntersect(rect, inputExtent(index)); }
    int applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const override { return kKXNoError; }

private:
    int mNumLevels = 1;
    WaveletDirection mDirection = kWaveletForward;
    _KXRectF mSupport = kKXHaarWaveletSupport;
};
