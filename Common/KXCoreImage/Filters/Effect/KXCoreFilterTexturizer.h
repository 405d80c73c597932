/*
 * Declares the texturizer filter, whose settings live in the parameter store of the base class
 * under the keys below, while the texture itself is held apart in `mTexture`. The accessors are
 * thin reads and writes of that store and check no ranges. Subclasses vary the look through the
 * protected virtual methods, which feed the texture lookup, the placement and both render paths.
 * `placement` gives the area to cover, `photoToTexture` builds on it, and `textureTransform` is
 * its inverse.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreEffectTexture.h"
#include "Platform/Effects/KXEffectsTexturize.h"

// Each key ties together an entry of `parameterTable` and its accessors, so both have to use the
// same constant.
inline constexpr CFStringRef kKXTexturizerMode = CFSTR("TexturizerMode");
inline constexpr CFStringRef kKXTexturizerOpacity = CFSTR("TexturizerOpacity");
inline constexpr CFStringRef kKXTexturizerHue = CFSTR("TexturizerHue");
inline constexpr CFStringRef kKXTexturizerSaturation = CFSTR("TexturizerSaturation");
inline constexpr CFStringRef kKXTexturizerBrightness = CFSTR("TexturizerBrightness");
inline constexpr CFStringRef kKXTexturizerTextureColorize = CFSTR("TexturizerTextureColorize");
inline constexpr CFStringRef kKXTexturizerColorizeColor = CFSTR("TexturizerColorizeColor");
inline constexpr CFStringRef kKXTexturizerColorizeAmount = CFSTR("TexturizerColorizeAmount");
inline constexpr CFStringRef kKXTexturizerTextureInvert = CFSTR("TexturizerTextureInvert");
inline constexpr CFStringRef kKXTexturizerScale = CFSTR("TexturizerScale");
inline constexpr CFStringRef kKXTexturizerRotation = CFSTR("TexturizerRotation");
inline constexpr CFStringRef kKXTexturizerFlipVertical = CFSTR("TexturizerFlipVertical");
inline constexpr CFStringRef kKXTexturizerFlipHorizontal = CFSTR("TexturizerFlipHorizontal");
// `loadInfo` looks for this key and for the centre's after loading, and fills in a default where
// one is absent.
inline constexpr CFStringRef kKXTexturizerFitToCanvas = CFSTR("TexturizerFitToCanvas");
inline constexpr CFStringRef kKXTexturizerCenter = CFSTR("TexturizerCenter");
inline constexpr CFStringRef kKXTexturizerUserTexture = CFSTR("TexturizerUserTexture");
inline constexpr CFStringRef kKXTexturizerCategoryName = CFSTR("TexturizerCategoryName");
inline constexpr CFStringRef kKXTexturizerTextureName = CFSTR("TexturizerTextureName");

/// A texture (concrete, paper, fabric...) from the components or the user's files laid over the photo: placed to
/// cover the filtered image or the uncropped canvas, zoomed, moved, turned and mirrored, recoloured, tinted or
/// inverted, and blended in one of five modes at an opacity. Input 1 is the texture, which `outputImage` sets. Copies
/// share it.
class KXCoreFilterTexturizer : public KXCoreFilterOf<KXCoreFilterTexturizer> {
public:
    // A subclass with other defaults can build its own from `parameterTable`.
    static const KXFilterDefinition kDefinition;

    KXCoreFilterTexturizer();
    ~KXCoreFilterTexturizer() override;

    /// 0 overlay, 1 soft light, 2 screen, 3 multiply, 4 normal.
    int mode() const { return paramInt(kKXTexturizerMode); }
    // Stores the number as given; the clamp is applied on reading, in `blendMode`. After
    // `setMode(9)`, `mode()` returns 9 while the blend is normal.
    void setMode(int mode) { setParamInt(kKXTexturizerMode, mode); }
    KXBlendMode blendMode() const;
    // From 0 to 1. At 0 or below `outputImage` returns the photo itself and doesn't look the
    // texture up.
    float opacity() const { return paramFloat(kKXTexturizerOpacity); }
    void setOpacity(float value) { setParamFloat(kKXTexturizerOpacity, value); }
    // Hue, saturation and brightness each run from -1 to 1 with 0 for no change, and reach the
    // kernels together as one vector in that order.
    float hue() const { return paramFloat(kKXTexturizerHue); }
    void setHue(float value) { setParamFloat(kKXTexturizerHue, value); }
    float saturation() const { return paramFloat(kKXTexturizerSaturation); }
    void setSaturation(float value) { setParamFloat(kKXTexturizerSaturation, value); }
    float brightness() const { return paramFloat(kKXTexturizerBrightness); }
    void setBrightness(float value) { setParamFloat(kKXTexturizerBrightness, value); }
    // Switches the tint without touching its colour or amount: while it is off, both render paths
    // receive an amount of 0.
    bool colorize() const { return paramBool(kKXTexturizerTextureColorize); }
    void setColorize(bool colorize) { setParamBool(kKXTexturizerTextureColorize, colorize); }
    // Components from 0 to 1; the default (1, 0, 0) is pure red.
    _KXVec3F colorizeColor() const { return paramKXVec3F(kKXTexturizerColorizeColor); }
    void setColorizeColor(_KXVec3F color) { setParamKXVec3F(kKXTexturizerColorizeColor, color); }
    float colorizeAmount() const { return paramFloat(kKXTexturizerColorizeAmount); }
    void setColorizeAmount(float value) { setParamFloat(kKXTexturizerColorizeAmount, value); }
    bool invert() const { return paramBool(kKXTexturizerTextureInvert); }
    void setInvert(bool invert) { setParamBool(kKXTexturizerTextureInvert, invert); }
    // From 0 to 1, where 0 is the identity. It is thus not a factor to multiply by: 0 leaves the
    // texture at the size that covers the area.
    float scale() const { return paramFloat(kKXTexturizerScale); }
    void setScale(float value) { setParamFloat(kKXTexturizerScale, value); }
    // Counted in quarter turns from -2 to 2, not in degrees: 2 is a half turn. `autoRotate` is
    // handed to the cover functions beside it.
    int rotation() const { return paramInt(kKXTexturizerRotation); }
    void setRotation(int quarterTurns) { setParamInt(kKXTexturizerRotation, quarterTurns); }
    bool flipVertical() const { return paramBool(kKXTexturizerFlipVertical); }
    void setFlipVertical(bool flip) { setParamBool(kKXTexturizerFlipVertical, flip); }
    bool flipHorizontal() const { return paramBool(kKXTexturizerFlipHorizontal); }
    void setFlipHorizontal(bool flip) { setParamBool(kKXTexturizerFlipHorizontal, flip); }
    // Chooses the frame that `calcCropTransform` reports to `placement`. If that comes out empty
    // the photo is covered, whatever this says.
    bool fitToCanvas() const { return paramBool(kKXTexturizerFitToCanvas); }
    void setFitToCanvas(bool fit) { setParamBool(kKXTexturizerFitToCanvas, fit); }
    // The default (0.5, 0.5) is also what `loadInfo` puts in when the centre is absent.
    _KXPointF center() const { return paramKXPointF(kKXTexturizerCenter); }
    void setCenter(_KXPointF center) { setParamKXPointF(kKXTexturizerCenter, center); }
    // Goes into the texture lookup and the asset list together with the category and the name, so
    // the three have to be changed together to point at another texture.
    bool isUserTexture() const { return paramBool(kKXTexturizerUserTexture); }
    void setUserTexture(bool user) { setParamBool(kKXTexturizerUserTexture, user); }
    CFStringRef categoryName() const { return paramCFString(kKXTexturizerCategoryName); }
    void setCategoryName(CFStringRef name) { setParamCFString(kKXTexturizerCategoryName, name); }
    CFStringRef textureName() const { return paramCFString(kKXTexturizerTextureName); }
    void setTextureName(CFStringRef name) { setParamCFString(kKXTexturizerTextureName, name); }

    // Puts an image straight into the holder. `outputImage` calls the overload by name before it
    // reads the holder, so the names have their say at each output.
    void setTextureImage(KXCoreImage* image) { mTexture.set(image); }
    void setTextureImage(__KXImage* image);
    // Looks the texture up by name. Set input 0 first, since its extent is part of the lookup.
    void setTextureImage(CFStringRef category, bool user, CFStringRef name);

    // Changes the filter as well as returning an image: it resolves the texture and sets input 1,
    // on which the region, uniform and CPU methods below depend.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string name() const override;
    std::string description() const override;
    // `rect` is in the photo's coordinates; for index 1 the result is in the texture's.
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    int loadInfo(CFDictionaryRef info) override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const override;

protected:
    /// From the texture's coordinates to the photo's.
    virtual KXAffineTransform textureTransform() const;
    /// The parameter table of a texturizer with these defaults.
    static std::vector<KXFilterParam> parameterTable(int mode, const char* category, const char* texture);

    // This pair serves both the lookup and `requiredAssets`, so an override changes what is loaded
    // and what is listed alike.
    virtual KXProductSupportType supportTypeLarge() const { return kKXProductSupportTextures; }
    virtual KXProductSupportType supportTypeSmall() const { return kKXProductSupportTexturesSmall; }
    // The mode, category and texture here repeat the arguments that `kDefinition` gives to
    // `parameterTable`. A subclass with other defaults has to change both places.
    virtual int defaultMode() const { return 1; }
    virtual CFStringRef defaultCategoryName() const { return CFSTR("Walls"); }
    virtual CFStringRef defaultTextureName() const { return CFSTR("Cool Concrete.jpg"); }
    // Passed unchanged to the kernels as `uFill` and to the CPU path as `fill`.
    virtual bool fillTexture() const { return false; }
    // Handed to both cover functions, so an override turns the texture alike on the GPU and the
    // CPU.
    virtual bool autoRotate() const { return true; }

    /// From the photo's coordinates to the texture's.
    KXAffineTransform photoToTexture() const;
    /// The rectangle that the texture covers and the crop transform of the output into its frame; the photo itself,
    /// untransformed, outside a stack.
    void placement(_KXRectF& rect, KXAffineTransform& crop) const;

private:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
    // The CPU counterpart of `setUniforms`: the same settings, with the whole placement folded
    // into one transform and the blend added.
    KXEffectsTexturizeParams renderParams() const;

    // Filled by the `setTextureImage` overloads and carried over by `copy`. It isn't a parameter,
    // so what names the texture in the store is the category, the user flag and the name.
    KXCoreEffectTexture mTexture;
};
