#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXSplitFieldCenter = CFSTR("SplitFieldCenter");
inline constexpr CFStringRef kKXSplitFieldScale = CFSTR("SplitFieldScale");
inline constexpr CFStringRef kKXSplitFieldBlur = CFSTR("SplitFieldBlur");
inline constexpr CFStringRef kKXSplitFieldDistance = CFSTR("SplitFieldDistance");
inline constexpr CFStringRef kKXSplitFieldAngle = CFSTR("SplitFieldAngle");
inline constexpr CFStringRef kKXSplitFieldTransition = CFSTR("SplitFieldTransition");

/// A split-field lens: the photo where the gradient (input 1) is 1, and an enlarged, blurred copy of it where it is
/// 0. It draws nothing itself: its output chains a transform, a blur and a blend, made for each output at its scale.
class KXCoreFilterSplitField final : public KXCoreFilterOf<KXCoreFilterSplitField> {
public:
    static const KXFilterDefinition kDefinition;

    explicit KXCoreFilterSplitField(float cpuScale = 1);
    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    /// The base's copy; the CPU scale stays this filter's own.
    void copy(const KXCoreFilter* from) override { copyBase(from); }

    _KXPointF center() const { return paramKXPointF(kKXSplitFieldCenter); }
    void setCenter(_KXPointF center) { setParamKXPointF(kKXSplitFieldCenter, center); }
    void adjustCenter(_KXPointF offset) { setCenter({center().x + offset.x, center().y + offset.y}); }
    float scale() const { return paramFloat(kKXSplitFieldScale); }
    void setScale(float value) { setParamFloat(kKXSplitFieldScale, value); }
    float blur() const { return paramFloat(kKXSplitFieldBlur); }
    void setBlur(float value) { setParamFloat(kKXSplitFieldBlur, value); }
    float distance() const { return paramFloat(kKXSplitFieldDistance); }
    void setDistance(float value) { setParamFloat(kKXSplitFieldDistance, value); }
    float angle() const { return paramFloat(kKXSplitFieldAngle); }
    void setAngle(float degrees) { setParamFloat(kKXSplitFieldAngle, degrees); }
    float transition() const { return paramFloat(kKXSplitFieldTransition); }
    void setTransition(float value) { setParamFloat(kKXSplitFieldTransition, value); }
    void setGradientImage(KXCoreImage* gradient) { setInputImageAtIndex(1, gradient); }
    float cpuScale() const override { return mCpuScale; }

    /// Where a point of the photo lands in the enlarged copy.
    QMatrix4x4 enlargement() const;

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;

private:
    float mCpuScale;
};
