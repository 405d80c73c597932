#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXColorBalanceRange = CFSTR("ColorBalanceRange");
inline constexpr CFStringRef kKXColorBalanceSettings = CFSTR("ColorBalanceSettings");

/// Pulls the chroma of the bright, middle and dark tones towards a hue each, and scales each range's luma. Rows 0, 1
/// and 2 of the settings are the ranges; their columns hold the hue (a fraction of a turn), the strength and the
/// luminance. The range parameter is only kept for the editor.
class KXCoreFilterColorBalance final : public KXCoreFilterOf<KXCoreFilterColorBalance> {
public:
    static const KXFilterDefinition kDefinition;

    int range() const { return paramInt(kKXColorBalanceRange); }
    void setRange(int range) { setParamInt(kKXColorBalanceRange, range); }
    QMatrix4x4 settings() const { return paramQMatrix4x4(kKXColorBalanceSettings); }
    /// False when the element already holds the value.
    bool setSetting(int row, int column, float value);

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    /// The matrix that the kernel reads: each range's target chroma in rows 1 and 2 and its mix factor in row 3, and
    /// the luma factors in column 3.
    QMatrix4x4 prepareSettings() const;

private:
    bool isIdentity() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
