#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Smooths a histogram along its bins with a box of nine bins; the first and the last bin repeat beyond the ends.
class KXCoreFilterHistogramSmoothing1D final : public KXCoreFilterOf<KXCoreFilterHistogramSmoothing1D> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterHistogramSmoothing1D();

    /// The base's copy; a source of another class is logged.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF) const override { return inputExtent(index); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF inputRectForOutput(int, _KXRectF rect) const override { return KXRectFToKXRectFISQ(rect); }
};
