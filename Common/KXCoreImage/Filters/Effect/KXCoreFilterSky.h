#pragma once

#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreEffectTexture.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Effects/KXEffectsSky.h"

class KXCoreFilterRasterImage;
class KXCoreStackCreateImageParams;

inline constexpr CFStringRef kKXSkyOpacity = CFSTR("SkyOpacity");
inline constexpr CFStringRef kKXSkyWarmth = CFSTR("SkyWarmth");
inline constexpr CFStringRef kKXSkyHaze = CFSTR("SkyHaze");
inline constexpr CFStringRef kKXSkyBrightness = CFSTR("SkyBrightness");
inline constexpr CFStringRef kKXSkyScale = CFSTR("SkyScale");
inline constexpr CFStringRef kKXSkyLevel = CFSTR("SkyLevel");
inline constexpr CFStringRef kKXSkyFillReflection = CFSTR("SkyFillReflection");
inline constexpr CFStringRef kKXSkyHorizon = CFSTR("SkyHorizon");
inline constexpr CFStringRef kKXSkyShiftHorizon = CFSTR("SkyShiftHorizon");
inline constexpr CFStringRef kKXSkyBlurAmount = CFSTR("SkyBlurAmount");
inline constexpr CFStringRef kKXSkyBlurAngle = CFSTR("SkyBlurAngle");
inline constexpr CFStringRef kKXSkyFlipHorizontal = CFSTR("SkyFlipHorizontal");
inline constexpr CFStringRef kKXSkyUserTexture = CFSTR("SkyUserTexture");
inline constexpr CFStringRef kKXSkyCategoryName = CFSTR("SkyCategoryName");
inline constexpr CFStringRef kKXSkyTextureName = CFSTR("SkyTextureName");
inline constexpr CFStringRef kKXSkyMaskMethod = CFSTR("SkyMaskMethod");
inline constexpr CFStringRef kKXSkyLightingEnable = CFSTR("SkyLightingEnable");
inline constexpr CFStringRef kKXSkyLightingMode = CFSTR("SkyLightingMode");
inline constexpr CFStringRef kKXSkyLightingAmount = CFSTR("SkyLightingAmount");
inline constexpr CFStringRef kKXSkyLightingEdges = CFSTR("SkyLightingEdges");
inline constexpr CFStringRef kKXSkyLightingDistance = CFSTR("SkyLightingDistance");
inline constexpr CFStringRef kKXSkyLightingColor = CFSTR("SkyLightingColor");
inline constexpr CFStringRef kKXSkyReflectionEnable = CFSTR("SkyReflectionEnable");
inline constexpr CFStringRef kKXSkyReflectionMode = CFSTR("SkyReflectionMode");
inline constexpr CFStringRef kKXSkyReflectionAmount = CFSTR("SkyReflectionAmount");
inline constexpr CFStringRef kKXSkyReflectionShift = CFSTR("SkyReflectionShift");
/// The archive key of the reflection mask's own archive.
inline constexpr CFStringRef kKXSkyReflectionMask = CFSTR("SkyReflectionMask");

/// Replaces the sky of a photo with a sky picture placed above the horizon line, and in its foreground role lights
/// the photo and mirrors the sky below the line through a reflection mask.
///
/// The sky role (the bundle's own filter) composites the texture over input 0 with its opacity in Normal mode; where
/// the sky shows is the bundle's sky mask. The foreground role (a copy that the sky group makes for one render, with
/// `setForeground(true)`) lights the photo towards the lighting colour and blends the upside-down texture in the
/// reflection's mode. Inputs: 0 the photo, 1 the texture ready for placing, 2 the sky mask and 3 the reflection mask
/// (foreground only). Copies share the texture and the masks.
class KXCoreFilterSky : public KXCoreFilterOf<KXCoreFilterSky> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterSky();
    ~KXCoreFilterSky() override;

    float opacity() const { return paramFloat(kKXSkyOpacity); }
    void setOpacity(float value) { setParamFloat(kKXSkyOpacity, value); }
    float warmth() const { return paramFloat(kKXSkyWarmth); }
    void setWarmth(float value) { setParamFloat(kKXSkyWarmth, value); }
    float haze() const { return paramFloat(kKXSkyHaze); }
    void setHaze(float value) { setParamFloat(kKXSkyHaze, value); }
    float brightness() const { return paramFloat(kKXSkyBrightness); }
    void setBrightness(float value) { setParamFloat(kKXSkyBrightness, value); }
    float scale() const { return paramFloat(kKXSkyScale); }
    void setScale(float value) { setParamFloat(kKXSkyScale, value); }
    int level() const { return paramInt(kKXSkyLevel); }
    void setLevel(int degrees) { setParamInt(kKXSkyLevel, degrees); }
    bool fillReflection() const { return paramBool(kKXSkyFillReflection); }
    void setFillReflection(bool fill) { setParamBool(kKXSkyFillReflection, fill); }
    /// The horizon line's height above the photo's bottom edge, as a fraction of its height.
    float horizon() const { return paramFloat(kKXSkyHorizon); }
    void setHorizon(float value) { setParamFloat(kKXSkyHorizon, value); }
    float shiftHorizon() const { return paramFloat(kKXSkyShiftHorizon); }
    void setShiftHorizon(float value) { setParamFloat(kKXSkyShiftHorizon, value); }
    float blurAmount() const { return paramFloat(kKXSkyBlurAmount); }
    void setBlurAmount(float value) { setParamFloat(kKXSkyBlurAmount, value); }
    int blurAngle() const { return paramInt(kKXSkyBlurAngle); }
    void setBlurAngle(int degrees) { setParamInt(kKXSkyBlurAngle, degrees); }
    bool flipHorizontal() const { return paramBool(kKXSkyFlipHorizontal); }
    void setFlipHorizontal(bool flip) { setParamBool(kKXSkyFlipHorizontal, flip); }
    bool isUserTexture() const { return paramBool(kKXSkyUserTexture); }
    void setUserTexture(bool user) { setParamBool(kKXSkyUserTexture, user); }
    CFStringRef categoryName() const { return paramCFString(kKXSkyCategoryName); }
    void setCategoryName(CFStringRef name) { setParamCFString(kKXSkyCategoryName, name); }
    CFStringRef textureName() const { return paramCFString(kKXSkyTextureName); }
    void setTextureName(CFStringRef name) { setParamCFString(kKXSkyTextureName, name); }
    SkyMaskMethod maskMethod() const { return SkyMaskMethod(paramInt(kKXSkyMaskMethod)); }
    void setMaskMethod(SkyMaskMethod method) { setParamInt(kKXSkyMaskMethod, int(method)); }
    /// The range of the mask method; there is one method so far.
    static constexpr SkyMaskMethod kMaskMethodMin = SkyMaskMethod(1);
    static constexpr SkyMaskMethod kMaskMethodDef = SkyMaskMethod(1);
    static constexpr SkyMaskMethod kMaskMethodMax = SkyMaskMethod(1);
    static SkyMaskMethod defaultMaskMethod() { return kMaskMethodDef; }
    bool lightingEnable() const { return paramBool(kKXSkyLightingEnable); }
    void setLightingEnable(bool enable) { setParamBool(kKXSkyLightingEnable, enable); }
    int lightingMode() const { return paramInt(kKXSkyLightingMode); }
    void setLightingMode(int mode) { setParamInt(kKXSkyLightingMode, mode); }
    float lightingDistance() const { return paramFloat(kKXSkyLightingDistance); }
    void setLightingDistance(float value) { setParamFloat(kKXSkyLightingDistance, value); }
    _KXVec3F lightingColor() const { return paramKXVec3F(kKXSkyLightingColor); }
    void setLightingColor(_KXVec3F color) { setParamKXVec3F(kKXSkyLightingColor, color); }
    void setLightingAmount(float value) { setParamFloat(kKXSkyLightingAmount, value); }
    void setLightingEdges(float value) { setParamFloat(kKXSkyLightingEdges, value); }
    bool reflectionEnable() const { return paramBool(kKXSkyReflectionEnable); }
    void setReflectionEnable(bool enable) { setParamBool(kKXSkyReflectionEnable, enable); }
    int reflectionMode() const { return paramInt(kKXSkyReflectionMode); }
    void setReflectionMode(int mode) { setParamInt(kKXSkyReflectionMode, mode); }
    float reflectionShift() const { return paramFloat(kKXSkyReflectionShift); }
    void setReflectionShift(float value) { setParamFloat(kKXSkyReflectionShift, value); }
    void setReflectionAmount(float value) { setParamFloat(kKXSkyReflectionAmount, value); }

    /// The amounts in effect: each scaled by the opacity, and 0 while its part is off.
    float lightingAmount() const;
    float lightingEdges() const;
    float reflectionAmount() const;
    bool needsForeground() const;
    /// A distance of 0 still fades over a quarter of the horizon's height.
    float lightingDistanceMapped() const { return 0.25f + 0.75f * lightingDistance(); }

    /// The mean colour of the texture last read; zero until one is.
    _KXVec3F avgSkyColor() const { return mAvgSkyColor; }
    bool isForeground() const { return mForeground; }
    void setForeground(bool foreground) { mForeground = foreground; }

    KXCoreImage* textureImage() const { return inputImageAtIndex(1); }
    /// Borrowed, or null.
    KXCoreFilterRasterImage* reflectionMask() const { return mReflectionMask.get(); }
    void setReflectionMask(KXCoreFilterRasterImage* mask);
    /// Holds the pixels in a raster image filter over `extent` of the photo.
    void setReflectionMask(__KXImage* mask, _KXRectF extent);
    /// A ready texture, used as it is instead of the resolved one.
    void setSkyImage(KXCoreImage* image) { mSkyImage = KXRetain(image); }
    void setSkyMask(KXCoreImage* image) { mSkyMask = KXRetain(image); }
    void setTransformedMask(KXCoreImage* image) { mTransformedMask = KXRetain(image); }
    void setTextureImage(KXCoreImage* image) { mTexture.set(image); }
    void setTextureImage(__KXImage* image);
    /// Resolves the texture of a component's, or the user's, sky files.
    void setTextureImage(CFStringRef category, bool user, CFStringRef name);
    void updateTextureImage() { setTextureImage(categoryName(), isUserTexture(), textureName()); }

    /// Puts the sky's own settings back; the level, horizon, user flag, method, lighting and reflection stay.
    void resetSky();
    /// Turns lighting and reflection off and puts their settings back, but for the edges, the colour and the fill.
    void resetForeground();

    /// Brings the reflection mask into the layer's frame, in the foreground role.
    void applyLayerTransform(KXCoreStackCreateImageParams& params, IKXCoreStackCtrlr* ctrlr);

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    /// The inputs' heaviest layout, at no less than the photo's depth.
    KXCoreImageDesc outputImageDesc() const override;
    void copy(const KXCoreFilter* from) override;
    std::string name() const override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const override;

    /// From the texture's coordinates to the photo's.
    virtual KXAffineTransform textureTransform() const;

protected:
    KXBlendMode blendMode() const;
    virtual KXProductSupportType supportTypeLarge() const { return kKXProductSupportSky; }
    virtual KXProductSupportType supportTypeSmall() const { return kKXProductSupportSkySmall; }
    virtual CFStringRef defaultCategoryName() const { return CFSTR("Clouds"); }
    virtual CFStringRef defaultTextureName() const { return CFSTR(""); }
    /// Fades the placed texture's alpha in `destination` towards its top and bottom edges, as the kernel does; a
    /// destination without alpha stays as it is.
    int featherSky(__KXImage* destination, _KXRect area, _KXRectF textureExtent,
                   const KXAffineTransform& transform) const;

private:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What both paths draw with.
    KXEffectsSkyParams skyParams() const;
    /// Replaces `photo` by a lit copy of its `area`, where the lighting is on.
    int lightPhoto(KXSharedPtrC<__KXImage>& photo, _KXRect area, const __KXImage* skyMask) const;
    /// Whether the placed texture lies opaque over every pixel of the area.
    bool coversWhole(_KXRect area, const KXAffineTransform& transform) const;

    KXCoreEffectTexture mTexture;
    _KXVec3F mAvgSkyColor {};
    bool mForeground = false;
    KXSharedPtrCpp<KXCoreFilterRasterImage> mReflectionMask;
    KXSharedPtrCpp<KXCoreImage> mTransformedMask;
    KXSharedPtrCpp<KXCoreImage> mSkyMask;
    KXSharedPtrCpp<KXCoreImage> mSkyImage;
};
