/*
 * Declares a filter whose eight amounts live in the parameter store of its base class and whose
 * work is done by four inner filters. The accessors read and write the store directly, and
 * `outputImage` reads the amounts when it is called, so a change takes effect at the next call.
 * Amounts that belong to the same stage switch it on together.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

// Declarations are enough for the shared pointers below; the source file includes the full types.
class KXCoreFilterBlackAndWhitePoints;
class KXCoreFilterClarityProgressive2Pass;
class KXCoreFilterShadowsAndHilights;
class KXCoreFilterVibrance;

// The accessors and the parameter definition both go through these constants, which keeps them on
// the same stored values.
inline constexpr CFStringRef kKXDynamicContrastSmall = CFSTR("DynamicContrastSmall");
inline constexpr CFStringRef kKXDynamicContrastMedium = CFSTR("DynamicContrastMedium");
inline constexpr CFStringRef kKXDynamicContrastLarge = CFSTR("DynamicContrastLarge");
inline constexpr CFStringRef kKXDynamicContrastShadows = CFSTR("DynamicContrastShadows");
inline constexpr CFStringRef kKXDynamicContrastHilites = CFSTR("DynamicContrastHilites");
inline constexpr CFStringRef kKXDynamicContrastWhites = CFSTR("DynamicContrastWhites");
inline constexpr CFStringRef kKXDynamicContrastBlacks = CFSTR("DynamicContrastBlacks");
inline constexpr CFStringRef kKXDynamicContrastVibrance = CFSTR("DynamicContrastVibrance");

/// A chain of up to four filters, each only where its amounts aren't all 0, always in this order: whites and blacks,
/// progressive clarity at three scales in two passes, shadows and highlights, and vibrance. It draws nothing itself;
/// the stages are its own, made on first use.
class KXCoreFilterDynamicContrast final : public KXCoreFilterOf<KXCoreFilterDynamicContrast> {
public:
    static const KXFilterDefinition kDefinition;

    // Defined in the source file, where the stage types are complete.
    KXCoreFilterDynamicContrast();
    ~KXCoreFilterDynamicContrast() override;

    // The three clarity scales, which start at 0, 0.15 and 0.2. Any one of them other than 0 runs
    // the clarity stage with all three.
    float ssmall() const { return paramFloat(kKXDynamicContrastSmall); }
    void setSsmall(float value) { setParamFloat(kKXDynamicContrastSmall, value); }
    float medium() const { return paramFloat(kKXDynamicContrastMedium); }
    void setMedium(float value) { setParamFloat(kKXDynamicContrastMedium, value); }
    float large() const { return paramFloat(kKXDynamicContrastLarge); }
    void setLarge(float value) { setParamFloat(kKXDynamicContrastLarge, value); }
    // Shadows and highlights are the strengths of the third stage, which is skipped only when both
    // are 0.
    float shadows() const { return paramFloat(kKXDynamicContrastShadows); }
    void setShadows(float value) { setParamFloat(kKXDynamicContrastShadows, value); }
    float hilites() const { return paramFloat(kKXDynamicContrastHilites); }
    void setHilites(float value) { setParamFloat(kKXDynamicContrastHilites, value); }
    // Whites and blacks feed the first stage, so every later stage sees the tones that they have
    // moved.
    float whites() const { return paramFloat(kKXDynamicContrastWhites); }
    void setWhites(float value) { setParamFloat(kKXDynamicContrastWhites, value); }
    float blacks() const { return paramFloat(kKXDynamicContrastBlacks); }
    void setBlacks(float value) { setParamFloat(kKXDynamicContrastBlacks, value); }
    // The last stage's only amount; at 0 the stage is left out.
    float vibrance() const { return paramFloat(kKXDynamicContrastVibrance); }
    void setVibrance(float value) { setParamFloat(kKXDynamicContrastVibrance, value); }

    // Gives null without an input, and the input itself when no stage has anything to do.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;

private:
    // Kept from one call to the next to save making them again. Their settings are leftovers of
    // the last run, so a stage must get all its amounts before it is used.
    KXSharedPtrCpp<KXCoreFilterBlackAndWhitePoints> mPoints;
    KXSharedPtrCpp<KXCoreFilterClarityProgressive2Pass> mClarity;
    KXSharedPtrCpp<KXCoreFilterShadowsAndHilights> mShadowsAndHilights;
    KXSharedPtrCpp<KXCoreFilterVibrance> mVibrance;
};
