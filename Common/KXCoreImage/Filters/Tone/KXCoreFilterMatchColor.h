#pragma once

#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorLookupBase.h"

class KXCoreFilterBlendingOptions;

inline constexpr CFStringRef kKXMatchColorContrast = CFSTR("MatchColorContrast");
inline constexpr CFStringRef kKXMatchColorSaturation = CFSTR("MatchColorSaturation");
inline constexpr CFStringRef kKXMatchColorColor = CFSTR("MatchColorColor");
inline constexpr CFStringRef kKXMatchColorLuminosity = CFSTR("MatchColorLuminosity");

/// Gives a photo the colours of a reference photo through a colour table made beforehand (`createMatchColorData` or
/// `createMatchColorRestore`), then mixes the matched picture's colour and its luminosity back into the photo at two
/// opacities. The table is no parameter: whoever keeps a matched look keeps the data and its dimension too.
class KXCoreFilterMatchColor final : public KXCoreFilterOf<KXCoreFilterMatchColor, KXCoreFilterColorLookupBase> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterMatchColor();
    ~KXCoreFilterMatchColor() override;

    float contrast() const { return paramFloat(kKXMatchColorContrast); }
    void setContrast(float contrast) { setParamFloat(kKXMatchColorContrast, contrast); }
    float saturation() const { return paramFloat(kKXMatchColorSaturation); }
    void setSaturation(float saturation) { setParamFloat(kKXMatchColorSaturation, saturation); }
    float color() const { return paramFloat(kKXMatchColorColor); }
    void setColor(float opacity) { setParamFloat(kKXMatchColorColor, opacity); }
    float luminosity() const { return paramFloat(kKXMatchColorLuminosity); }
    void setLuminosity(float opacity) { setParamFloat(kKXMatchColorLuminosity, opacity); }

    CFDataRef colorData() const { return mColorData.get(); }
    /// The table's entries, in the layout of every colour table. The next output image makes its image.
    void setColorData(CFDataRef data);
    int colorDataDim() const { return mColorDataDim; }
    void setColorDataDim(int dimension) { mColorDataDim = dimension; }
    bool hasColorData() const { return mColorData != nullptr; }

    /// A table that maps the image's colours onto the reference's, made by the colour engine. The reference is brought
    /// to the image's size first. The filter is left alone.
    static int createMatchColorData(const __KXImage* image, const __KXImage* reference, CFDataPtr& data,
                                    int& dimension);
    /// A table of 32³ entries that moves the colour statistics of the image onto those of the reference, in luma and
    /// chroma, and pulls the chroma to the reference's mean as far as the reference is nearly colourless or evenly
    /// tinted.
    static int createMatchColorRestore(const __KXImage* image, const __KXImage* reference, CFDataPtr& data,
                                       int& dimension);

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int loadInfo(CFDictionaryRef info) override;

private:
    float lookupContrast() const override { return contrast(); }
    float lookupSaturation() const override { return saturation(); }

    CFDataPtr mColorData;
    int mColorDataDim = 0;
    KXSharedPtrCpp<KXCoreFilterBlendingOptions> mColorBlend;
    KXSharedPtrCpp<KXCoreFilterBlendingOptions> mLuminosityBlend;
};
