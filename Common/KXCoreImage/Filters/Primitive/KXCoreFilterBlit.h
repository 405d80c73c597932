#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXBlitSrcR = CFSTR("srcR");
inline constexpr CFStringRef kKXBlitDstR = CFSTR("dstR");
inline constexpr CFStringRef kKXBlitBorderColor = CFSTR("border_color");
inline constexpr CFStringRef kKXBlitClearBackground = CFSTR("ClearBackground");

/// Copies a rectangle of its input to a rectangle of its output, scaling when their sizes differ. What lies outside the
/// input gets the border colour.
class KXCoreFilterBlit final : public KXCoreFilterOf<KXCoreFilterBlit> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterBlit();

    /// Infinite, as at first, stands for the whole input.
    _KXRectF srcR() const { return paramKXRectF(kKXBlitSrcR); }
    void setSrcR(_KXRectF rect) { setParam(kKXBlitSrcR, rect); }
    /// Empty, as at first, stands for the part of the source rectangle that lies inside the input.
    _KXRectF dstR() const { return paramKXRectF(kKXBlitDstR); }
    void setDstR(_KXRectF rect) { setParam(kKXBlitDstR, rect); }
    _KXVec4F borderColor() const { return paramKXVec4F(kKXBlitBorderColor); }
    void setBorderColor(_KXVec4F color) { setParam(kKXBlitBorderColor, color); }
    /// Whether the whole target is first filled with the clear colour.
    bool shouldClearBackground() const { return paramBool(kKXBlitClearBackground); }
    void setClearBackground(bool clear) { setParam(kKXBlitClearBackground, clear); }
    /// Selects the kernel for an input that is addressed in texels.
    void setSampler2DRect(bool rectangle) { mSampler2DRect = rectangle; }

    void copy(const KXCoreFilter* from) override;
    std::string name() const override;

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;

    int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend) override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return destinationRect(); }
    _KXRectF inputRectForOutput(int index, _KXRectF rect) const override;
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

    _KXRectF sourceRect() const;
    _KXRectF destinationRect() const;
    bool isScaling() const;

    bool mSampler2DRect = false;
};
