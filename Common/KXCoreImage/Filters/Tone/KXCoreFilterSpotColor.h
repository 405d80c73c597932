#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXSpotColorExtent = CFSTR("SpotColorExtent");
inline constexpr CFStringRef kKXSpotColorColor = CFSTR("SpotColorColor");
inline constexpr CFStringRef kKXSpotColorIsSingleChannel = CFSTR("SpotColorIsSingleChannel");

/// An image of one colour, or a mask of one value, without an input. A new one is opaque white and infinite.
class KXCoreFilterSpotColor final : public KXCoreFilterOf<KXCoreFilterSpotColor> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterSpotColor();

    _KXVec4F color() const { return paramKXVec4F(kKXSpotColorColor); }
    /// Makes the output a colour image.
    void setColor(_KXVec4F color);
    /// Makes the output a 16-bit mask. The value is kept as the colour's red.
    void setSingleChannelColor(float value);
    _KXRectF extent() const { return paramKXRectF(kKXSpotColorExtent); }
    void setExtent(_KXRectF extent) { setParam(kKXSpotColorExtent, extent); }

    /// The base's copy; one from a filter of another class is logged and keeps what the base took over.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    std::string description() const override;
    std::string graphvizInfo() const override;
    bool needsInputImage() const override { return false; }
    int inputImageCountForRender(KXGPUDeviceType) const override { return 0; }
    KXCoreImageDesc outputImageDesc() const override;
    int maxCPUThreads() const override { return 1; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return extent(); }
    bool isSingleChannel() const { return paramBool(kKXSpotColorIsSingleChannel); }
    void setIsSingleChannel(bool single) { setParam(kKXSpotColorIsSingleChannel, single); }
};
