#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <array>

class KXCoreFilterBilinearScaleTransform;
class KXCoreFilterHistogram1D;
class KXCoreFilterHistogramMax1D;
class KXCoreFilterHistogramMerge1D;
class KXCoreFilterHistogramSmoothing1D;

inline constexpr CFStringRef kKXHistogram2DExtent = CFSTR("Histogram2DExtent");

/// The picture of an image's histogram: its red, green, blue and luma histograms, merged, smoothed and scaled to the
/// highest, drawn as filled, anti-aliased curves with coloured overlaps, outlines and clipping indicators over its
/// extent. Its output graph replaces its inputs by the merged histogram, the smoothed one and the maximum.
class KXCoreFilterHistogram2D final : public KXCoreFilterOf<KXCoreFilterHistogram2D> {
public:
    /// The colours, in this order.
    struct Colors {
        _KXVec4F red, green, blue;             ///< Where only that curve covers.
        _KXVec4F redGreen, redBlue, greenBlue; ///< Where two do.
        _KXVec4F all;                          ///< Where all three do.
        _KXVec4F redLine, greenLine, blueLine; ///< The outlines.
        _KXVec4F shadowClipping, highlightClipping;
    };

    static const KXFilterDefinition kDefinition;

    KXCoreFilterHistogram2D();
    ~KXCoreFilterHistogram2D() override;

    _KXRectF extent() const { return paramKXRectF(kKXHistogram2DExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXHistogram2DExtent, extent); }
    bool showRedChannel() const { return mShow[0]; }
    void setShowRedChannel(bool show) { mShow[0] = show; }
    bool showGreenChannel() const { return mShow[1]; }
    void setShowGreenChannel(bool show) { mShow[1] = show; }
    bool showBlueChannel() const { return mShow[2]; }
    void setShowBlueChannel(bool show) { mShow[2] = show; }
    /// In the coordinates of the extent; empty ones show nothing.
    void setBlackClipRect(_KXRectF rect) { mBlackClipRect = rect; }
    void setWhiteClipRect(_KXRectF rect) { mWhiteClipRect = rect; }
    const Colors& colors() const { return mColors; }
    void setColors(const Colors& colors) { mColors = colors; }
    /// In output pixels; 0 draws no outlines.
    float lineWidth() const { return mLineWidth; }
    void setLineWidth(float width) { mLineWidth = width; }
    /// With all channels shown, only the luma curve, as translucent white.
    bool useFilterStyle() const { return mUseFilterStyle; }
    void setUseFilterStyle(bool use) { mUseFilterStyle = use; }

    /// Renders an image and writes it into the folder of dumps, for looking at while debugging.
    static void dumpImage(KXCoreImage* image, const char* name);

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    /// The whole extent, whatever the rectangle.
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return extent(); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
    bool lumaOnly() const { return mUseFilterStyle && mShow[0] && mShow[1] && mShow[2]; }
    /// The clip rectangles as (left, top, right, bottom) fractions of the extent.
    _KXVec4F relativeClipRect(_KXRectF rect) const;
    std::array<_KXVec4F, 8> channelColors() const;

    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mDownscale;
    KXSharedPtrCpp<KXCoreFilterHistogram1D> mHistogram;
    KXSharedPtrCpp<KXCoreFilterHistogramMerge1D> mMerge;
    KXSharedPtrCpp<KXCoreFilterHistogramSmoothing1D> mSmoothing;
    KXSharedPtrCpp<KXCoreFilterHistogramMax1D> mMax;
    bool mShow[3] = {true, true, true};
    _KXRectF mBlackClipRect;
    _KXRectF mWhiteClipRect;
    Colors mColors {
        {0.742475f, 0.171687f, 0.161017f, 0.733333f},
        {0.187291f, 0.509036f, 0.248588f, 0.733333f},
        {0.0702341f, 0.319277f, 0.590395f, 0.733333f},
        {0.929766f, 0.680723f, 0.409605f, 0.466667f},
        {0.812709f, 0.490964f, 0.751412f, 0.466667f},
        {0.257525f, 0.828313f, 0.838983f, 0.466667f},
        {1, 1, 1, 0.2f},
        {225 / 255.0f, 85 / 255.0f, 80 / 255.0f, 1},
        {95 / 255.0f, 190 / 255.0f, 110 / 255.0f, 1},
        {80 / 255.0f, 145 / 255.0f, 230 / 255.0f, 1},
        {0, 0, 1, 1},
        {1, 0, 0, 1},
    };
    float mLineWidth = 0;
    bool mUseFilterStyle = false;
};
