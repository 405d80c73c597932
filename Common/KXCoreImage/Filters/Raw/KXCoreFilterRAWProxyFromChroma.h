#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXRawProxyFromChromaWBCoef = CFSTR("RawProxyFromChromaWBCoef");

/// The luminance map of a chroma image, as the proxy builder measures it: the mean of the channels balanced by the
/// photo's white-balance coefficients, each clipped at full scale. One 16-bit channel.
class KXCoreFilterRAWProxyFromChroma final : public KXCoreFilterOf<KXCoreFilterRAWProxyFromChroma> {
public:
    static const KXFilterDefinition kDefinition;

    /// Balances nothing. The attributes list no default for the coefficients, so a reset leaves them as they are.
    KXCoreFilterRAWProxyFromChroma() { setWBCoef({1, 1, 1}); }

    _KXVec3F wbCoef() const { return paramKXVec3F(kKXRawProxyFromChromaWBCoef); }
    void setWBCoef(_KXVec3F coefficients) { setParamKXVec3F(kKXRawProxyFromChromaWBCoef, coefficients); }

    std::string description() const override;
    std::string graphvizInfo() const override;
    KXCoreImageDesc outputImageDesc() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
