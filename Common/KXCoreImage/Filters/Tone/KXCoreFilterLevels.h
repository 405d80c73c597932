#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXLevelsBlack = CFSTR("LevelsBlack");
inline constexpr CFStringRef kKXLevelsMidPt = CFSTR("LevelsMidPt");
inline constexpr CFStringRef kKXLevelsWhite = CFSTR("LevelsWhite");

/// Three-point levels: the black level and below become 0, the white level and above 1, and a power curve between
/// them brings the mid level, an input value on the same scale, out at 0.5. Mask graphs make it by its constructor.
class KXCoreFilterLevels final : public KXCoreFilterOf<KXCoreFilterLevels> {
public:
    static const KXFilterDefinition kDefinition;

    float black() const { return paramFloat(kKXLevelsBlack); }
    void setBlack(float level) { setParamFloat(kKXLevelsBlack, level); }
    float midPt() const { return paramFloat(kKXLevelsMidPt); }
    void setMidPt(float level) { setParamFloat(kKXLevelsMidPt, level); }
    float white() const { return paramFloat(kKXLevelsWhite); }
    void setWhite(float level) { setParamFloat(kKXLevelsWhite, level); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// One band: the curve's table is made once for the whole rectangle, whose rows the effect shares out itself.
    int maxCPUThreads() const override { return 1; }

private:
    bool isIdentity() const override { return white() == 1 && midPt() == 0.5f && black() == 0; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
