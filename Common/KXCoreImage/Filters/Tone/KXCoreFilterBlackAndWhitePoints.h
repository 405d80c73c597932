#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXBlackAndWhitePointsBlacks = CFSTR("BlackAndWhitePointsBlacks");
inline constexpr CFStringRef kKXBlackAndWhitePointsWhites = CFSTR("BlackAndWhitePointsWhites");

/// Moves the white and the black point with one linear stretch per channel: positive whites bring a darker level to
/// full white, positive blacks lift full black. Graphs make it by its constructor.
class KXCoreFilterBlackAndWhitePoints final : public KXCoreFilterOf<KXCoreFilterBlackAndWhitePoints> {
public:
    static const KXFilterDefinition kDefinition;

    float whites() const { return paramFloat(kKXBlackAndWhitePointsWhites); }
    void setWhites(float whites) { setParamFloat(kKXBlackAndWhitePointsWhites, whites); }
    float blacks() const { return paramFloat(kKXBlackAndWhitePointsBlacks); }
    void setBlacks(float blacks) { setParamFloat(kKXBlackAndWhitePointsBlacks, blacks); }

    /// The input levels that become 0 and 1.
    float blackLevel() const;
    float whiteLevel() const;

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return whites() == 0 && blacks() == 0; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
