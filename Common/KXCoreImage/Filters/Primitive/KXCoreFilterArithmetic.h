#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXArithmeticType = CFSTR("ArithmeticType");

/// Combines input A (0) and input B (1) texel by texel, keeping A's alpha.
class KXCoreFilterArithmetic final : public KXCoreFilterOf<KXCoreFilterArithmetic> {
public:
    enum ArithmeticOp : int {
        kArithmeticSubtract = 0, ///< A − B
        kArithmeticAdd = 1,
        kArithmeticMultiply = 2,
        kArithmeticDivide = 3, ///< B = 0 gives what floats give.
    };

    static const KXFilterDefinition kDefinition;

    void setInputAImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setInputBImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    ArithmeticOp arithmeticOp() const { return ArithmeticOp(paramInt(kKXArithmeticType)); }
    void setArithmeticOp(ArithmeticOp op) { setParamInt(kKXArithmeticType, op); }

    void copy(const KXCoreFilter* from) override { copyBase(from); }
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    /// Draws what the kernel draws; 1001, unlogged, without both inputs' pixels.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
