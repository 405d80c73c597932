#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterBlend;
class KXCoreFilterHistogram2D;

inline constexpr CFStringRef kKXHistogramOverlayExtent = CFSTR("HistogramOverlayExtent");

/// Draws the histogram of input 0 as a graph into a rectangle over a background image (input 1). It has no kernel of
/// its own: it chains a histogram graph and a blend, which it keeps between outputs; a copy makes its own.
class KXCoreFilterHistogramOverlay final : public KXCoreFilterOf<KXCoreFilterHistogramOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterHistogramOverlay();
    ~KXCoreFilterHistogramOverlay() override;

    void setBackgroundImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    /// Where the graph is drawn, in the output's coordinates.
    _KXRectF extent() const { return paramKXRectF(kKXHistogramOverlayExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXHistogramOverlayExtent, extent); }

    /// Null without both inputs.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    const char* missingData() const override { return inputImageAtIndex(1) ? nullptr : "its background picture"; }
    std::string description() const override;

private:
    KXSharedPtrCpp<KXCoreFilterHistogram2D> mHistogram;
    KXSharedPtrCpp<KXCoreFilterBlend> mBlend;
};
