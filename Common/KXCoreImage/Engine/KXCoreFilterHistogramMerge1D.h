#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Packs the first channels of four 256-bin histograms (red, green, blue and luma, inputs 0 to 3) into the four
/// channels of one histogram image.
class KXCoreFilterHistogramMerge1D final : public KXCoreFilterOf<KXCoreFilterHistogramMerge1D> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterHistogramMerge1D();

    /// The base's copy; a source of another class is logged.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    /// A histogram is read whole.
    _KXRectF roiForRect(int index, _KXRectF) const override { return inputExtent(index); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF inputRectForOutput(int, _KXRectF rect) const override { return KXRectFToKXRectFISQ(rect); }
};
