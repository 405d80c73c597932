#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// Reduces a histogram to one pixel at (0, 0) that holds the largest bin of each channel. On the GPU every bin is
/// drawn as a point onto that pixel, blended by maximum.
class KXCoreFilterHistogramMax1D final : public KXCoreFilterOf<KXCoreFilterHistogramMax1D> {
public:
    static const KXFilterDefinition kDefinition;

    /// The base's copy; a source of another class is logged.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF) const override { return inputExtent(index); }
    int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend) override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int updateShaderVariables(KXGPUShaderVariables*) const override { return kKXNoError; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return {0, 0, 1, 1}; }
};
