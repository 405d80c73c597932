#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXLuminosityMaskUseTransparency = CFSTR("LuminosityMaskUseTransparency");

/// A mask from an image: its luma (Rec. 601 weights) in grey, or, with `useTransparency`, its alpha as a one-channel
/// mask.
class KXCoreFilterLuminosityMask final : public KXCoreFilterOf<KXCoreFilterLuminosityMask> {
public:
    static const KXFilterDefinition kDefinition;

    bool useTransparency() const { return paramBool(kKXLuminosityMaskUseTransparency); }
    void setUseTransparency(bool use) { setParamBool(kKXLuminosityMaskUseTransparency, use); }

    /// Copies the source's alpha, or full value where it has none, into `rect` of a one-plane destination.
    static int transparencyMask(const __KXImage* source, _KXRect rect, __KXImage* destination);

    /// A source of another class gives its base part only, and is logged as a bad parameter.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
