#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXAlphaPremultiplyInverse = CFSTR("inverse");

/// Multiplies colour by alpha, or, inverse, divides it back out; a colour of alpha 0 then becomes black.
class KXCoreFilterAlphaPremultiply final : public KXCoreFilterOf<KXCoreFilterAlphaPremultiply> {
public:
    static const KXFilterDefinition kDefinition;

    bool inverse() const { return paramBool(kKXAlphaPremultiplyInverse); }
    void setInverse(bool inverse) { setParamBool(kKXAlphaPremultiplyInverse, inverse); }

    std::string name() const override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    const KXKernel* fragmentKernel() const override;
};
