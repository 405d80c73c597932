#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterBilinearScaleTransform;

inline constexpr CFStringRef kKXHistogram1DChannel = CFSTR("Histogram1DChannel");

/// The channel that a histogram counts.
enum HistogramChannel : int { kHistogramRed = 0, kHistogramGreen = 1, kHistogramBlue = 2, kHistogramLuma = 3 };

/// A 256-bin histogram of one channel of its input: a 256 × 1 image whose pixel b holds, in all four channels, the
/// number of pixels with the value b / 255, over 8192. A pixel between two bins counts in both, unless it lies within
/// a quarter of a bin of one. The input is first reduced to at most 256 pixels on its longer side.
///
/// The bins are 32-bit floats, so that they count every pixel: half floats stop adding single counts at 2048.
class KXCoreFilterHistogram1D final : public KXCoreFilterOf<KXCoreFilterHistogram1D> {
public:
    static constexpr float kCount = 1.0f / 8192;

    static const KXFilterDefinition kDefinition;

    KXCoreFilterHistogram1D();
    ~KXCoreFilterHistogram1D() override;

    HistogramChannel channel() const { return HistogramChannel(paramInt(kKXHistogram1DChannel)); }
    void setChannel(HistogramChannel channel) { setParamInt(kKXHistogram1DChannel, channel); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    /// The downscaling filter isn't copied.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF) const override { return inputExtent(index); }
    int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend) override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mDownscale;
};
