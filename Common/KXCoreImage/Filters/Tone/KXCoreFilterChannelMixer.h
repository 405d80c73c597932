#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXChannelMixerChannel = CFSTR("ChannelMixerChannel");
inline constexpr CFStringRef kKXChannelMixerMixture = CFSTR("ChannelMixerMixture");

/// Recomputes red, green and blue as weighted sums of the three plus a constant, from rows 0 to 2 of a 4 x 4 matrix,
/// in units of full scale. The channel parameter is only kept for the editor.
class KXCoreFilterChannelMixer final : public KXCoreFilterOf<KXCoreFilterChannelMixer> {
public:
    static const KXFilterDefinition kDefinition;

    int channel() const { return paramInt(kKXChannelMixerChannel); }
    void setChannel(int channel) { setParamInt(kKXChannelMixerChannel, channel); }
    QMatrix4x4 mixture() const { return paramQMatrix4x4(kKXChannelMixerMixture); }
    /// False when the element already holds the value.
    bool setMixture(int row, int column, float value);

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return mixture().isIdentity(); }
    void setUniforms(KXFilterUniforms& uniforms) const override { uniforms.set("u_mixture", mixture()); }
};
