#pragma once

#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"

class KXCoreFilterFillSkinColor;
class KXCoreFilterReduceShine;
class KXCoreFilterSmoothSkin;
struct KXEffectsPortraitParams;

inline constexpr CFStringRef kKXPortraitEnhancerAmount = CFSTR("PortraitEnhancerAmount");
inline constexpr CFStringRef kKXPortraitEnhancerMethod = CFSTR("PortraitEnhancerMethod");
inline constexpr CFStringRef kKXPortraitEnhancerBlemishes = CFSTR("PortraitEnhancerBlemishes");
inline constexpr CFStringRef kKXPortraitEnhancerRadiusHi = CFSTR("PortraitEnhancerRadiusHi");
inline constexpr CFStringRef kKXPortraitEnhancerRadiusLo = CFSTR("PortraitEnhancerRadiusLo");
inline constexpr CFStringRef kKXPortraitEnhancerSmoothing = CFSTR("PortraitEnhancerSmoothing");
inline constexpr CFStringRef kKXPortraitEnhancerShine = CFSTR("PortraitEnhancerShine");
inline constexpr CFStringRef kKXPortraitEnhancerEvenness = CFSTR("PortraitEnhancerEvenness");
inline constexpr CFStringRef kKXPortraitEnhancerTexture = CFSTR("PortraitEnhancerTexture");
inline constexpr CFStringRef kKXPortraitEnhancerSkinColor = CFSTR("PortraitEnhancerSkinColor");
inline constexpr CFStringRef kKXPortraitEnhancerSkinRange = CFSTR("PortraitEnhancerSkinRange");
inline constexpr CFStringRef kKXPortraitEnhancerShowSkin = CFSTR("PortraitEnhancerShowSkin");

/// Retouches the skin of one face. From input 0 it builds an enhanced image (blemish removal, skin smoothing by one of
/// two methods, shine reduction, an even skin colour, a film-grain texture) and blends it back only where a pixel's
/// colour lies close to the face's skin colour, scaled by the amount. In the same pass it lightens the dark circles
/// below the eyes and darkens and protects the brows, from the linked eye filter's geometry and sliders.
///
/// Method 0 smooths with an edge-preserving filter and evens the colour; method 1 separates frequencies and adds
/// grain. Inputs 1 to 4 (enhanced image, left and right brow masks, blurred image) are made by `outputImage`. The
/// smoothing, shine and colour filters are kept between builds, so that their cached work survives a slider change.
class KXCoreFilterPortraitEnhancer
    : public KXCoreFilterOf<KXCoreFilterPortraitEnhancer, KXCoreFilterPortraitEnhancerBase> {
public:
    static const KXFilterDefinition kDefinition;
    /// The values of `method`.
    enum Method { kMethodSmoothSkin = 0, kMethodFrequencySeparation = 1 };

    KXCoreFilterPortraitEnhancer();
    ~KXCoreFilterPortraitEnhancer() override;

    float amount() const { return paramFloat(kKXPortraitEnhancerAmount); }
    void setAmount(float value) { setParamFloat(kKXPortraitEnhancerAmount, value); }
    int method() const { return paramInt(kKXPortraitEnhancerMethod); }
    void setMethod(int method) { setParamInt(kKXPortraitEnhancerMethod, method); }
    float blemishes() const { return paramFloat(kKXPortraitEnhancerBlemishes); }
    void setBlemishes(float value) { setParamFloat(kKXPortraitEnhancerBlemishes, value); }
    float radiusHi() const { return paramFloat(kKXPortraitEnhancerRadiusHi); }
    void setRadiusHi(float value) { setParamFloat(kKXPortraitEnhancerRadiusHi, value); }
    float radiusLo() const { return paramFloat(kKXPortraitEnhancerRadiusLo); }
    void setRadiusLo(float value) { setParamFloat(kKXPortraitEnhancerRadiusLo, value); }
    float smoothing() const { return paramFloat(kKXPortraitEnhancerSmoothing); }
    void setSmoothing(float value) { setParamFloat(kKXPortraitEnhancerSmoothing, value); }
    float shine() const { return paramFloat(kKXPortraitEnhancerShine); }
    void setShine(float value) { setParamFloat(kKXPortraitEnhancerShine, value); }
    float evenness() const { return paramFloat(kKXPortraitEnhancerEvenness); }
    void setEvenness(float value) { setParamFloat(kKXPortraitEnhancerEvenness, value); }
    float texture() const { return paramFloat(kKXPortraitEnhancerTexture); }
    void setTexture(float value) { setParamFloat(kKXPortraitEnhancerTexture, value); }
    _KXVec3F skinColor() const { return paramKXVec3F(kKXPortraitEnhancerSkinColor); }
    void setSkinColor(const _KXVec3F& color) { setParamKXVec3F(kKXPortraitEnhancerSkinColor, color); }
    float skinRange() const { return paramFloat(kKXPortraitEnhancerSkinRange); }
    void setSkinRange(float value) { setParamFloat(kKXPortraitEnhancerSkinRange, value); }
    bool showSkin() const { return paramBool(kKXPortraitEnhancerShowSkin); }
    void setShowSkin(bool show) { setParamBool(kKXPortraitEnhancerShowSkin, show); }

    /// True here; the skin enhancer answers from its switch.
    virtual bool enabled() const { return true; }
    /// 0 here; the skin enhancer answers from its face.
    virtual float faceWidth() const { return 0; }

    /// Above 2 the range grows quadratically: 2 stays 2, 3 becomes 258 and 4 becomes 1000.
    float skinRangeMapped() const;
    /// The eye filter's sliders, when it is switched on; else 0.
    float darkCircles() const;
    float browEnhance() const;
    /// The frame of eye 0 (right) or 1 (left): centre between the corners, and the unit vectors along and across the
    /// eye scaled by 1 / the corner distance. Without an eye filter the outputs stay as they were.
    void getDarkCirclesParams(int eye, _KXPointF& center, _KXPointF& direction, _KXPointF& normal) const;

    bool isReset() const override;
    void reset() override;
    void setEyeEnhancerFilter(KXCoreFilterEyeEnhancer* filter) override;
    /// Settings written before Method, the radii, Amount and Texture existed load with their old meaning.
    int loadInfo(CFDictionaryRef info) override;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int inputImageCountForRender(KXGPUDeviceType) const override { return 5; }
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    /// The face width in the render's coordinates at 100 %, which a subclass derives in `remapCoordinate`.
    float mMappedFaceWidth = 0;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    KXEffectsPortraitParams passParams() const;
    // The steps of `outputImage`.
    struct SkinPasses;
    SkinPasses skinPasses() const;
    /// The frequency-separation method's first steps: blemishes removed, then the frequencies separated.
    KXSharedPtrCpp<KXCoreImage> separatedFrequencies(KXSharedPtrCpp<KXCoreImage> image, const SkinPasses& passes,
                                                     float fw);
    /// Smoothing, shine, even colour and grain over `image`; false when a filter can't be made.
    bool applySkinPasses(KXSharedPtrCpp<KXCoreImage>& image, const SkinPasses& passes, float fw, float scale);
    /// The brow masks (black without brow work) and the image blurred under the brows (else `entry` itself).
    void makeBrowInputs(const KXSharedPtrCpp<KXCoreImage>& entry, float scale, KXSharedPtrCpp<KXCoreImage>& leftBrow,
                        KXSharedPtrCpp<KXCoreImage>& rightBrow, KXSharedPtrCpp<KXCoreImage>& blurredInput) const;

    KXSharedPtrCpp<KXCoreFilterReduceShine> mShineFilter;  // Not copied.
    KXSharedPtrCpp<KXCoreFilterSmoothSkin> mSmoothFilter;  // Not copied.
    KXSharedPtrCpp<KXCoreFilterFillSkinColor> mFillFilter; // Not copied.
    KXSharedPtrCpp<KXCoreFilterEyeEnhancer> mEyeFilter;
};
