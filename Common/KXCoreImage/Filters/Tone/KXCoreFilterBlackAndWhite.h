/*
 * Declares the keys, accessors and helper filters of the black and white conversion. Settings are
 * read from and written to the base class's parameters, and outputImage() passes them to the
 * helpers anew on each render. The grain tile is the exception: it goes straight to its helper.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

// Declared and not included, since the members below are pointers; the constructor and destructor
// are therefore defined in the source file.
class KXCoreFilterBlackAndWhiteChannelMixer;
class KXCoreFilterBlackAndWhiteColorResponse;
class KXCoreFilterBlackAndWhitePoints;
class KXCoreFilterDetail;
class KXCoreFilterFilmGrain;
class KXCoreFilterShadowsAndHilights;
class KXCoreFilterSplitTone;

// Each key ties a getter and setter to one entry in kDefinition, and isDefaultMobileSafe() looks
// up the current values by these keys as well.
inline constexpr CFStringRef kKXBlackAndWhiteConversion = CFSTR("BlackAndWhiteConversion");
inline constexpr CFStringRef kKXBlackAndWhiteBrightness = CFSTR("BlackAndWhiteBrightness");
inline constexpr CFStringRef kKXBlackAndWhiteContrast = CFSTR("BlackAndWhiteContrast");
inline constexpr CFStringRef kKXBlackAndWhiteHilites = CFSTR("BlackAndWhiteHilites");
inline constexpr CFStringRef kKXBlackAndWhiteShadows = CFSTR("BlackAndWhiteShadows");
inline constexpr CFStringRef kKXBlackAndWhiteWhites = CFSTR("BlackAndWhiteWhites");
inline constexpr CFStringRef kKXBlackAndWhiteBlacks = CFSTR("BlackAndWhiteBlacks");
inline constexpr CFStringRef kKXBlackAndWhiteDetail = CFSTR("BlackAndWhiteDetail");
inline constexpr CFStringRef kKXBlackAndWhiteHiliteColor = CFSTR("BlackAndWhiteHiliteColor");
inline constexpr CFStringRef kKXBlackAndWhiteShadowColor = CFSTR("BlackAndWhiteShadowColor");
inline constexpr CFStringRef kKXBlackAndWhiteHiliteAmount = CFSTR("BlackAndWhiteHiliteAmount");
inline constexpr CFStringRef kKXBlackAndWhiteShadowAmount = CFSTR("BlackAndWhiteShadowAmount");
inline constexpr CFStringRef kKXBlackAndWhiteTonerBalance = CFSTR("BlackAndWhiteTonerBalance");
inline constexpr CFStringRef kKXBlackAndWhiteTonerPreserve = CFSTR("BlackAndWhiteTonerPreserve");
inline constexpr CFStringRef kKXBlackAndWhiteGrainAmount = CFSTR("BlackAndWhiteGrainAmount");
inline constexpr CFStringRef kKXBlackAndWhiteGrainSize = CFSTR("BlackAndWhiteGrainSize");

/// A toned black and white conversion in one filter: whites and blacks, shadows and highlights, detail, brightness
/// and contrast on the colour image, then the conversion to grey, split toning with a highlight and a shadow colour,
/// and film grain. Its own kernel does brightness and contrast; the rest are helper filters of its own, which copies
/// don't share.
class KXCoreFilterBlackAndWhite final : public KXCoreFilterOf<KXCoreFilterBlackAndWhite> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterBlackAndWhite();
    ~KXCoreFilterBlackAndWhite() override;

    // Picks the converter: true runs the colour response filter, false the channel mixer. The
    // image turns grey either way.
    bool conversion() const { return paramBool(kKXBlackAndWhiteConversion); }
    void setConversion(bool colorResponse) { setParamBool(kKXBlackAndWhiteConversion, colorResponse); }
    float brightness() const { return paramFloat(kKXBlackAndWhiteBrightness); }
    void setBrightness(float value) { setParamFloat(kKXBlackAndWhiteBrightness, value); }
    float contrast() const { return paramFloat(kKXBlackAndWhiteContrast); }
    void setContrast(float value) { setParamFloat(kKXBlackAndWhiteContrast, value); }
    // Highlights and shadows share one helper, which runs when either of them is not 0.
    float hilites() const { return paramFloat(kKXBlackAndWhiteHilites); }
    void setHilites(float value) { setParamFloat(kKXBlackAndWhiteHilites, value); }
    float shadows() const { return paramFloat(kKXBlackAndWhiteShadows); }
    void setShadows(float value) { setParamFloat(kKXBlackAndWhiteShadows, value); }
    // Whites and blacks likewise share the points helper, the first step in the chain.
    float whites() const { return paramFloat(kKXBlackAndWhiteWhites); }
    void setWhites(float value) { setParamFloat(kKXBlackAndWhiteWhites, value); }
    float blacks() const { return paramFloat(kKXBlackAndWhiteBlacks); }
    void setBlacks(float value) { setParamFloat(kKXBlackAndWhiteBlacks, value); }
    float detail() const { return paramFloat(kKXBlackAndWhiteDetail); }
    void setDetail(float value) { setParamFloat(kKXBlackAndWhiteDetail, value); }
    // Components from 0 to 1. The colour shows in proportion to hiliteAmount(), and at 0 it is
    // replaced by white.
    _KXVec3F hiliteColor() const { return paramKXVec3F(kKXBlackAndWhiteHiliteColor); }
    void setHiliteColor(const _KXVec3F& color) { setParamKXVec3F(kKXBlackAndWhiteHiliteColor, color); }
    // The counterpart for dark tones, which fades to black as shadowAmount() goes to 0.
    _KXVec3F shadowColor() const { return paramKXVec3F(kKXBlackAndWhiteShadowColor); }
    void setShadowColor(const _KXVec3F& color) { setParamKXVec3F(kKXBlackAndWhiteShadowColor, color); }
    float hiliteAmount() const { return paramFloat(kKXBlackAndWhiteHiliteAmount); }
    void setHiliteAmount(float value) { setParamFloat(kKXBlackAndWhiteHiliteAmount, value); }
    float shadowAmount() const { return paramFloat(kKXBlackAndWhiteShadowAmount); }
    void setShadowAmount(float value) { setParamFloat(kKXBlackAndWhiteShadowAmount, value); }
    // From 0 to 1 with a default of 0.5, handed unchanged to the split tone helper.
    float tonerBalance() const { return paramFloat(kKXBlackAndWhiteTonerBalance); }
    void setTonerBalance(float value) { setParamFloat(kKXBlackAndWhiteTonerBalance, value); }
    // Chooses the blend mode of the toning: "colr" when true, "norm" when false.
    bool tonePreserve() const { return paramBool(kKXBlackAndWhiteTonerPreserve); }
    void setTonePreserve(bool preserve) { setParamBool(kKXBlackAndWhiteTonerPreserve, preserve); }
    float grainAmount() const { return paramFloat(kKXBlackAndWhiteGrainAmount); }
    void setGrainAmount(float value) { setParamFloat(kKXBlackAndWhiteGrainAmount, value); }
    // From 0.5 to 2 with a default of 1. It has no effect while grainAmount() is 0, because the
    // grain step is then left out.
    float grainSize() const { return paramFloat(kKXBlackAndWhiteGrainSize); }
    void setGrainSize(float value) { setParamFloat(kKXBlackAndWhiteGrainSize, value); }

    /// Names the film grain's tile.
    void setGrainTile(CFStringRef name);
    /// Whether every parameter but the toning colours is at its default.
    bool isDefaultMobileSafe() const;

    // Returns null without an input. The caller's input image stays set, so the filter can be
    // rendered again after a parameter change.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    // Handles brightness and contrast alone, and copies the pixels when both are 0. The
    // destination stays in colour.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    // Serves the kernel step, which a copy of this filter draws, so the values come from the
    // copy's parameters.
    void setUniforms(KXFilterUniforms& uniforms) const override;
    // Returns the grain helper, making it if needed; null if that fails. The filter keeps
    // ownership.
    KXCoreFilterFilmGrain* grain();

    // The helpers are listed in the order of the chain, with the kernel step falling between
    // mDetail and the converters.
    KXSharedPtrCpp<KXCoreFilterBlackAndWhitePoints> mPoints;
    KXSharedPtrCpp<KXCoreFilterShadowsAndHilights> mShadowsAndHilights;
    KXSharedPtrCpp<KXCoreFilterDetail> mDetail;
    // One of these two converters runs per render, depending on conversion().
    KXSharedPtrCpp<KXCoreFilterBlackAndWhiteChannelMixer> mChannelMixer;
    KXSharedPtrCpp<KXCoreFilterBlackAndWhiteColorResponse> mColorResponse;
    KXSharedPtrCpp<KXCoreFilterSplitTone> mSplitTone;
    // Also holds the tile name given to setGrainTile(), so replacing this object would lose it.
    KXSharedPtrCpp<KXCoreFilterFilmGrain> mGrain;
};
