#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXExpandAmount = CFSTR("ExpandAmount");
inline constexpr CFStringRef kKXExpandType = CFSTR("ExpandType");

/// Marks each pixel inside a mask (first channel above 0.3) as a seed with its own position. Positions are image
/// coordinates of the pixel's centre, held as 32-bit floats so that they stay exact on any image.
class KXCoreFilterMaskExpandSeed final : public KXCoreFilterOf<KXCoreFilterMaskExpandSeed> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterMaskExpandSeed();
    std::string description() const override { return {}; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};

/// One pass of jump flooding: each pixel takes, among its own seed and those of the eight pixels a jump away, the one
/// nearest to it, with the distance.
class KXCoreFilterMaskExpandJFA final : public KXCoreFilterOf<KXCoreFilterMaskExpandJFA> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterMaskExpandJFA();
    int jumpDistance() const { return mJumpDistance; }
    void setJumpDistance(int distance) { mJumpDistance = distance; }

    void copy(const KXCoreFilter* from) override;
    std::string description() const override { return {}; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    int mJumpDistance = 1;
};

/// Grows a mask outward by `amount` pixels at 100 %, with a soft (smooth-step) or a hard edge, through a seed pass and
/// jump flooding that `outputImage` chains.
class KXCoreFilterMaskExpand final : public KXCoreFilterOf<KXCoreFilterMaskExpand> {
public:
    static const KXFilterDefinition kDefinition;
    enum ExpandType : int { Soft = 0, Hard = 1 };

    KXCoreFilterMaskExpand();
    float amount() const { return paramFloat(kKXExpandAmount); }
    void setAmount(float amount) { setParamFloat(kKXExpandAmount, amount); }
    ExpandType type() const { return ExpandType(paramInt(kKXExpandType)); }
    void setType(ExpandType type) { setParamInt(kKXExpandType, type); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override { return {}; }
    KXCoreImageDesc outputImageDesc() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    float amountInverse() const;
    /// The jump distances of the flooding passes, largest first.
    std::vector<int> jumpDistances() const;
};
