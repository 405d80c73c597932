#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXBlackAndWhiteChannelMixerFilter = CFSTR("BlackAndWhiteChannelMixerFilter");

/// Grey as if seen through a coloured lens filter: a hue angle in degrees picks the fully saturated colour whose
/// channels, summing to 1, weigh each pixel's red, green and blue. It converts to grey at every setting.
class KXCoreFilterBlackAndWhiteChannelMixer final : public KXCoreFilterOf<KXCoreFilterBlackAndWhiteChannelMixer> {
public:
    static const KXFilterDefinition kDefinition;

    int filter() const { return paramInt(kKXBlackAndWhiteChannelMixerFilter); }
    void setFilter(int degrees) { setParamInt(kKXBlackAndWhiteChannelMixerFilter, degrees); }
    /// The weights of red, green and blue.
    _KXVec3F mixture() const;

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override { uniforms.set("uMixture", mixture()); }
};
