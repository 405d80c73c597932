#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXSourceOverSpotAmount = CFSTR("SourceOverSpotAmount");
inline constexpr CFStringRef kKXSourceOverSpotColor = CFSTR("SourceOverSpotColor");
inline constexpr CFStringRef kKXSourceOverSpotExtent = CFSTR("SourceOverSpotExtent");

/// Lays an image (input 0), its opacity times the amount, over a solid colour. The result is premultiplied. An extent
/// other than the infinite one sets the output's, and the colour shows where the image doesn't reach.
class KXCoreFilterSourceOverSpot final : public KXCoreFilterOf<KXCoreFilterSourceOverSpot> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterSourceOverSpot();

    void setInputAboveImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    float amount() const { return paramFloat(kKXSourceOverSpotAmount); }
    void setAmount(float amount) { setParamFloat(kKXSourceOverSpotAmount, amount); }
    _KXVec4F belowColor() const { return paramKXVec4F(kKXSourceOverSpotColor); }
    void setBelowColor(_KXVec4F color) { setParamKXVec4F(kKXSourceOverSpotColor, color); }
    _KXRectF extent() const { return paramKXRectF(kKXSourceOverSpotExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXSourceOverSpotExtent, extent); }

    /// The colour's default is the present colour.
    CFMutableDictionaryPtr attributes() const override;
    std::string name() const override { return "SourceOverSpot"; }
    std::string description() const override;
    /// An archive without an extent gets the infinite one.
    int loadInfo(CFDictionaryRef info) override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override;
};
