/*
 * Declares a filter that blends a texture over a photo, with nearly all of its state held as keyed
 * parameters and read through thin accessors. Callers set parameters and masks in any order and
 * then ask for `outputImage`, which looks up the texture and fills input 1 itself. The remaining
 * state is the resolved texture and a flag for viewing the depth, and both travel with `copy`. The
 * protected virtuals let a subclass draw on other texture collections or turn on automatic
 * rotation without touching the drawing code.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreEffectTexture.h"
#include "Platform/Effects/KXEffectsDoubleExposure.h"

// Each key ties an entry in `kDefinition` to its accessors, so the key, the entry and the
// accessors have to change together.
inline constexpr CFStringRef kKXDoubleExposureMode = CFSTR("DoubleExposureMode");
inline constexpr CFStringRef kKXDoubleExposureOpacity = CFSTR("DoubleExposureOpacity");
inline constexpr CFStringRef kKXDoubleExposureHue = CFSTR("DoubleExposureHue");
inline constexpr CFStringRef kKXDoubleExposureSaturation = CFSTR("DoubleExposureSaturation");
inline constexpr CFStringRef kKXDoubleExposureBrightness = CFSTR("DoubleExposureBrightness");
inline constexpr CFStringRef kKXDoubleExposureScale = CFSTR("DoubleExposureScale");
inline constexpr CFStringRef kKXDoubleExposureRotation = CFSTR("DoubleExposureRotation");
inline constexpr CFStringRef kKXDoubleExposureFlipVertical = CFSTR("DoubleExposureFlipVertical");
inline constexpr CFStringRef kKXDoubleExposureFlipHorizontal = CFSTR("DoubleExposureFlipHorizontal");
inline constexpr CFStringRef kKXDoubleExposureCenter = CFSTR("DoubleExposureCenter");
inline constexpr CFStringRef kKXDoubleExposureUserTexture = CFSTR("DoubleExposureUserTexture");
inline constexpr CFStringRef kKXDoubleExposureCategoryName = CFSTR("DoubleExposureCategoryName");
inline constexpr CFStringRef kKXDoubleExposureTextureName = CFSTR("DoubleExposureTextureName");
inline constexpr CFStringRef kKXDoubleExposureMaskingMode = CFSTR("DoubleExposureMaskingMode");
inline constexpr CFStringRef kKXDoubleExposureExposure = CFSTR("DoubleExposureExposure");
inline constexpr CFStringRef kKXDoubleExposureDepthAdjustment = CFSTR("DoubleExposureDepthAdjustment");
inline constexpr CFStringRef kKXDoubleExposureDepthMaskAdjustment = CFSTR("DoubleExposureDepthMaskAdjustment");
inline constexpr CFStringRef kKXDoubleExposureToneAndColorEnabled = CFSTR("DoubleExposureToneAndColorEnabled");
inline constexpr CFStringRef kKXDoubleExposureAdjustmentsEnabled = CFSTR("DoubleExposureAdjustmentsEnabled");

/// A second picture laid over the photo as in a double-exposed negative: placed to cover it with its own centre,
/// zoom, quarter turns and mirroring, recoloured, and blended in one of 24 modes at an opacity that the subject or the
/// depth mask can limit. The depth also exposes the background, and can be shown instead of the result.
///
/// Inputs: 0 the photo, 1 the texture (from the components, set by `outputImage`), 2 the depth mask (1 near), 3 the
/// subject mask (1 on the subject). A missing mask reads as 1. Copies share the texture.
class KXCoreFilterDoubleExposure : public KXCoreFilterOf<KXCoreFilterDoubleExposure> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterDoubleExposure();
    ~KXCoreFilterDoubleExposure() override;

    int mode() const { return paramInt(kKXDoubleExposureMode); }
    // The mode is stored as an int because parameters have no unsigned kind here; going through
    // uint32_t restores the same 32 bits, as the kernel lookup does.
    KXBlendMode blendMode() const { return KXBlendMode(uint32_t(mode())); }
    void setMode(int mode) { setParamInt(kKXDoubleExposureMode, mode); }
    float opacity() const { return paramFloat(kKXDoubleExposureOpacity); }
    void setOpacity(float value) { setParamFloat(kKXDoubleExposureOpacity, value); }
    // Hue, saturation and brightness run from -1 to 1 with 0 as no change. They take effect only
    // while the tone and colour pane is enabled.
    float hue() const { return paramFloat(kKXDoubleExposureHue); }
    void setHue(float value) { setParamFloat(kKXDoubleExposureHue, value); }
    float saturation() const { return paramFloat(kKXDoubleExposureSaturation); }
    void setSaturation(float value) { setParamFloat(kKXDoubleExposureSaturation, value); }
    float brightness() const { return paramFloat(kKXDoubleExposureBrightness); }
    void setBrightness(float value) { setParamFloat(kKXDoubleExposureBrightness, value); }
    // Neutral at 0, not at 1, so it can't be read as a plain magnification factor; the
    // definition's range is 0 to 1.
    float scale() const { return paramFloat(kKXDoubleExposureScale); }
    void setScale(float value) { setParamFloat(kKXDoubleExposureScale, value); }
    // Counted in quarter turns from -2 to 2, so 1 is 90 degrees, and -2 and 2 both come to a half
    // turn.
    int rotation() const { return paramInt(kKXDoubleExposureRotation); }
    void setRotation(int quarterTurns) { setParamInt(kKXDoubleExposureRotation, quarterTurns); }
    bool flipVertical() const { return paramBool(kKXDoubleExposureFlipVertical); }
    void setFlipVertical(bool flip) { setParamBool(kKXDoubleExposureFlipVertical, flip); }
    bool flipHorizontal() const { return paramBool(kKXDoubleExposureFlipHorizontal); }
    void setFlipHorizontal(bool flip) { setParamBool(kKXDoubleExposureFlipHorizontal, flip); }
    /// Where the texture's centre lies, as fractions of the photo.
    _KXPointF center() const { return paramKXPointF(kKXDoubleExposureCenter); }
    // The definition gives the centre no minimum or maximum, so fractions below 0 or above 1 are
    // possible and put the texture's centre outside the photo.
    void setCenter(_KXPointF center) { setParamKXPointF(kKXDoubleExposureCenter, center); }
    void adjustCenter(_KXPointF offset);
    // This flag, the category and the texture name together identify the picture; they should be
    // set as a group before the next output.
    bool isUserTexture() const { return paramBool(kKXDoubleExposureUserTexture); }
    void setUserTexture(bool user) { setParamBool(kKXDoubleExposureUserTexture, user); }
    CFStringRef categoryName() const { return paramCFString(kKXDoubleExposureCategoryName); }
    void setCategoryName(CFStringRef name) { setParamCFString(kKXDoubleExposureCategoryName, name); }
    CFStringRef textureName() const { return paramCFString(kKXDoubleExposureTextureName); }
    void setTextureName(CFStringRef name) { setParamCFString(kKXDoubleExposureTextureName, name); }
    /// 0 none, 1 the subject, 2 around the subject, 3 the near parts, 4 the far parts.
    int maskingMode() const { return paramInt(kKXDoubleExposureMaskingMode); }
    void setMaskingMode(int mode) { setParamInt(kKXDoubleExposureMaskingMode, mode); }
    float exposure() const { return paramFloat(kKXDoubleExposureExposure); }
    // In stops, from -5 to 5; both drawing paths turn it into a factor with exp2, so 2 stops mean
    // four times the light.
    void setExposure(float stops) { setParamFloat(kKXDoubleExposureExposure, stops); }
    // Bends the depth used for exposing the background, and rests at an exponent of 1 while the
    // adjustments pane is off.
    float depthAdjustment() const { return paramFloat(kKXDoubleExposureDepthAdjustment); }
    void setDepthAdjustment(float value) { setParamFloat(kKXDoubleExposureDepthAdjustment, value); }
    // Bends the depth where it serves as a mask, apart from the background's bend, and stays in
    // force when the adjustments pane is off.
    float depthMaskAdjustment() const { return paramFloat(kKXDoubleExposureDepthMaskAdjustment); }
    void setDepthMaskAdjustment(float value) { setParamFloat(kKXDoubleExposureDepthMaskAdjustment, value); }
    // Switching a pane off makes both drawing paths use neutral values but leaves the stored ones
    // alone, so switching it on again restores the look.
    bool toneAndColorPaneEnabled() const { return paramBool(kKXDoubleExposureToneAndColorEnabled); }
    void setToneAndColorPaneEnabled(bool enabled) { setParamBool(kKXDoubleExposureToneAndColorEnabled, enabled); }
    bool adjustmentsPaneEnabled() const { return paramBool(kKXDoubleExposureAdjustmentsEnabled); }
    void setAdjustmentsPaneEnabled(bool enabled) { setParamBool(kKXDoubleExposureAdjustmentsEnabled, enabled); }
    bool visualizeDepth() const { return mVisualizeDepth; }
    void setVisualizeDepth(bool visualize) { mVisualizeDepth = visualize; }

    // The slot numbers 2 and 3 are fixed: the uniforms and the CPU path read the masks from
    // exactly these. Null takes a mask away.
    void setDepthMaskImage(KXCoreImage* mask) { setInputImageAtIndex(2, mask); }
    void setSubjectMaskImage(KXCoreImage* mask) { setInputImageAtIndex(3, mask); }
    // `outputImage` runs the lookup by name on the same `mTexture` before it draws, so an image
    // given here takes part only if that lookup leaves it in place.
    void setTextureImage(KXCoreImage* image) { mTexture.set(image); }
    // With two pointer overloads, a bare nullptr is ambiguous; a caller clearing the texture has
    // to give it a type.
    void setTextureImage(__KXImage* image);
    void setTextureImage(CFStringRef category, bool user, CFStringRef name);

    /// The exponent that bends the depth: 1 at 0, about 0.23 at 1 and 13.5 at -1; held to that range.
    static float depthExponent(float adjustment);

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string name() const override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    int loadInfo(CFDictionaryRef info) override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const override;

protected:
    /// From the texture's coordinates to the photo's.
    virtual KXAffineTransform textureTransform() const;
    float adjustDepthAdjustment(float adjustment) const { return depthExponent(adjustment); }
    // Both support types feed the texture lookup as well as `requiredAssets`, so overriding them
    // moves the two together and the assets listed stay those that are drawn.
    virtual KXProductSupportType supportTypeLarge() const { return kKXProductSupportDoubleExposures; }
    virtual KXProductSupportType supportTypeSmall() const { return kKXProductSupportDoubleExposuresSmall; }
    // These defaults repeat the initial values in `kDefinition`; an override doesn't change the
    // definition, which is a separate constant.
    virtual KXBlendMode defaultMode() const { return kKXBlendModeNormal; }
    virtual CFStringRef defaultCategoryName() const { return CFSTR("Light"); }
    virtual CFStringRef defaultTextureName() const { return CFSTR("Light 014.JPG"); }
    virtual bool fillTexture() const { return false; }
    // Goes into the transform for the region and the CPU as well as into the matrix for the GPU,
    // so an override turns the texture alike on both paths.
    virtual bool autoRotate() const { return false; }

private:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What both paths draw with.
    /// From the photo's coordinates to the texture's.
    KXAffineTransform photoToTexture() const;

    // Holds the resolved texture between outputs; `outputImage` refreshes it and then passes its
    // image on as input 1.
    KXCoreEffectTexture mTexture;
    // Kept outside the parameters, so it is a viewing state and not part of the filter's
    // definition. It shows only once `outputImage` gets as far as drawing, which takes an opacity
    // above 0 and a texture.
    bool mVisualizeDepth = false;
};
