#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterMatchColor;

inline constexpr CFStringRef kKXRestoreLuminosity = CFSTR("RestoreLuminosity");
inline constexpr CFStringRef kKXRestoreColor = CFSTR("RestoreColor");
inline constexpr CFStringRef kKXRestoreMonochrome = CFSTR("RestoreMonochrome");
inline constexpr CFStringRef kKXRestoreDetails = CFSTR("RestoreDetails");

/// Restores a faded photograph: a colour table made beforehand matches its colours (at the strengths that the
/// luminosity and colour controls leave), then it can be made monochrome, warmed and saturated, and its fine detail
/// brought back from a guide image (input 1). It only chains other filters.
class KXCoreFilterRestore final : public KXCoreFilterOf<KXCoreFilterRestore> {
public:
    static const KXFilterDefinition kDefinition;

    float luminosity() const { return paramFloat(kKXRestoreLuminosity); }
    void setLuminosity(float value) { setParamFloat(kKXRestoreLuminosity, value); }
    float color() const { return paramFloat(kKXRestoreColor); }
    void setColor(float value) { setParamFloat(kKXRestoreColor, value); }
    float details() const { return paramFloat(kKXRestoreDetails); }
    void setDetails(float value) { setParamFloat(kKXRestoreDetails, value); }
    float temperature() const;
    void setTemperature(float temperature);
    float saturation() const;
    void setSaturation(float saturation);
    bool monochrome() const { return paramBool(kKXRestoreMonochrome); }
    void setMonochrome(bool monochrome) { setParamBool(kKXRestoreMonochrome, monochrome); }

    /// The colour table, in the match colour filter's form; copies share it.
    CFDataRef colorData() const { return mColorData.get(); }
    void setColorData(CFDataRef data) { mColorData = CFDataPtr::retain(data); }
    int colorDataDim() const { return mColorDataDim; }
    void setColorDataDim(int dimension) { mColorDataDim = dimension; }

    void setGuideImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    void clearGuideImage();

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    int loadInfo(CFDictionaryRef info) override;
    KXCoreImageDesc outputImageDesc() const override;

    /// Gives a match colour filter the photo, the table and the strengths that the controls leave to it.
    void configureMatchColorFilter(KXCoreFilterMatchColor& filter) const;

private:
    CFDataPtr mColorData;
    int mColorDataDim = 0;
};
