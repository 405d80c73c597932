#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXProtectColorsProtectDarks = CFSTR("ProtectColorsProtectDarks");
inline constexpr CFStringRef kKXProtectColorsProtectLites = CFSTR("ProtectColorsProtectLites");
inline constexpr CFStringRef kKXProtectColorsProtectSkin = CFSTR("ProtectColorsProtectSkin");

/// Holds an adjustment back in the darkest tones, the lightest tones and on flesh colours: the output mixes the below
/// image (input 0, unadjusted) towards the above image (input 1, adjusted) by a weight from the below pixel.
class KXCoreFilterProtectColors final : public KXCoreFilterOf<KXCoreFilterProtectColors> {
public:
    static const KXFilterDefinition kDefinition;

    float protectDarks() const { return paramFloat(kKXProtectColorsProtectDarks); }
    void setProtectDarks(float amount) { setParamFloat(kKXProtectColorsProtectDarks, amount); }
    float protectLites() const { return paramFloat(kKXProtectColorsProtectLites); }
    void setProtectLites(float amount) { setParamFloat(kKXProtectColorsProtectLites, amount); }
    float protectSkin() const { return paramFloat(kKXProtectColorsProtectSkin); }
    void setProtectSkin(float amount) { setParamFloat(kKXProtectColorsProtectSkin, amount); }
    void setBelowImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setAboveImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }

    /// The three parameters, for filters that offer them too.
    static void addParams(std::vector<KXFilterParam>& params);

    /// The above image itself when nothing is protected.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    const char* missingData() const override
    {
        return inputImageAtIndex(1) ? nullptr : "the adjusted picture (input 1)";
    }
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return inputExtent(1); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
