#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// The canvas's clipping warning: pixels whose luma is below the shadow threshold turn blue, those above the highlight
/// threshold red, the rest stay. Only the thresholds' first components count. They are shared by every instance; the
/// host may change them between frames from any thread, and each render reads them once.
class KXCoreFilterClippingMask final : public KXCoreFilterOf<KXCoreFilterClippingMask> {
public:
    static const KXFilterDefinition kDefinition;

    /// 3 / 255 and 254 / 255.
    static _KXVec3F defaultUnderThreshold();
    static _KXVec3F defaultOverThreshold();
    static _KXVec3F underThreshold();
    static _KXVec3F overThreshold();
    static void setUnderThreshold(_KXVec3F threshold);
    static void setOverThreshold(_KXVec3F threshold);

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};

/// A mask reduced to two levels, on the CPU only: full over the band where the mask is neither empty nor full, and
/// nothing elsewhere, as the quick mask's refinement needs it.
class KXCoreFilterBinaryMask final : public KXCoreFilterOf<KXCoreFilterBinaryMask> {
public:
    static const KXFilterDefinition kDefinition;

    /// A source of another class gives its base part only, and is logged as a bad parameter.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    std::string description() const override;
    bool hasGPUPath() const override { return false; }
    /// Fails, writing nothing, when the mask has no pixels.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
