#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

inline constexpr CFStringRef kKXBordersMode = CFSTR("BordersMode");
inline constexpr CFStringRef kKXBordersOpacity = CFSTR("BordersOpacity");
inline constexpr CFStringRef kKXBordersHue = CFSTR("BordersHue");
inline constexpr CFStringRef kKXBordersSaturation = CFSTR("BordersSaturation");
inline constexpr CFStringRef kKXBordersBrightness = CFSTR("BordersBrightness");
inline constexpr CFStringRef kKXBordersColorize = CFSTR("BordersColorize");
inline constexpr CFStringRef kKXBordersColorizeColor = CFSTR("BordersColorizeColor");
inline constexpr CFStringRef kKXBordersColorizeAmount = CFSTR("BordersColorizeAmount");
inline constexpr CFStringRef kKXBordersInvert = CFSTR("BordersInvert");
inline constexpr CFStringRef kKXBordersThickness = CFSTR("BordersThickness");
inline constexpr CFStringRef kKXBordersFitImage = CFSTR("BordersFitImage");
inline constexpr CFStringRef kKXBordersRotation = CFSTR("BordersRotation");
inline constexpr CFStringRef kKXBordersFlipVertical = CFSTR("BordersFlipVertical");
inline constexpr CFStringRef kKXBordersFlipHorizontal = CFSTR("BordersFlipHorizontal");
inline constexpr CFStringRef kKXBordersFitToCanvas = CFSTR("BordersFitToCanvas");
inline constexpr CFStringRef kKXBordersUser = CFSTR("BordersUser");
inline constexpr CFStringRef kKXBordersCategory = CFSTR("BordersCategory");
inline constexpr CFStringRef kKXBordersName = CFSTR("BordersName");

struct KXEffectsBordersParams;

/// Frames a photo (input 0) with a border picture (input 1): chosen by category and file name from the border library
/// (or the user's own borders), laid over the whole image or the cropped canvas and scaled so that its frame keeps an
/// even width on all sides, turned in quarter turns, flipped, recoloured, and blended over the photo in one of nine
/// modes at an opacity. The photo can shrink inside the frame. The filter loads the picture itself, once per name and
/// size class, through the asset cache.
class KXCoreFilterBorders final : public KXCoreFilterOf<KXCoreFilterBorders> {
public:
    static const KXFilterDefinition kDefinition;

    int mode() const { return paramInt(kKXBordersMode); }
    void setMode(int mode) { setParamInt(kKXBordersMode, mode); }
    float opacity() const { return paramFloat(kKXBordersOpacity); }
    void setOpacity(float opacity) { setParamFloat(kKXBordersOpacity, opacity); }
    float hue() const { return paramFloat(kKXBordersHue); }
    void setHue(float hue) { setParamFloat(kKXBordersHue, hue); }
    float saturation() const { return paramFloat(kKXBordersSaturation); }
    void setSaturation(float saturation) { setParamFloat(kKXBordersSaturation, saturation); }
    float brightness() const { return paramFloat(kKXBordersBrightness); }
    void setBrightness(float brightness) { setParamFloat(kKXBordersBrightness, brightness); }
    bool colorize() const { return paramBool(kKXBordersColorize); }
    void setColorize(bool colorize) { setParamBool(kKXBordersColorize, colorize); }
    _KXVec3F colorizeColor() const { return paramKXVec3F(kKXBordersColorizeColor); }
    void setColorizeColor(_KXVec3F color) { setParamKXVec3F(kKXBordersColorizeColor, color); }
    float colorizeAmount() const { return paramFloat(kKXBordersColorizeAmount); }
    void setColorizeAmount(float amount) { setParamFloat(kKXBordersColorizeAmount, amount); }
    bool invert() const { return paramBool(kKXBordersInvert); }
    void setInvert(bool invert) { setParamBool(kKXBordersInvert, invert); }
    /// 0 is the designed width; down to -0.2 the frame grows thinner.
    float thickness() const { return paramFloat(kKXBordersThickness); }
    void setThickness(float thickness) { setParamFloat(kKXBordersThickness, thickness); }
    /// Shrinks the photo about the canvas centre by 1 minus this.
    float fitImage() const { return paramFloat(kKXBordersFitImage); }
    void setFitImage(float fit) { setParamFloat(kKXBordersFitImage, fit); }
    /// Quarter turns, -2 to 2.
    int rotation() const { return paramInt(kKXBordersRotation); }
    void setRotation(int rotation) { setParamInt(kKXBordersRotation, rotation); }
    bool flipVertical() const { return paramBool(kKXBordersFlipVertical); }
    void setFlipVertical(bool flip) { setParamBool(kKXBordersFlipVertical, flip); }
    bool flipHorizontal() const { return paramBool(kKXBordersFlipHorizontal); }
    void setFlipHorizontal(bool flip) { setParamBool(kKXBordersFlipHorizontal, flip); }
    /// Frames the cropped canvas instead of the whole image.
    bool fitToCanvas() const { return paramBool(kKXBordersFitToCanvas); }
    void setFitToCanvas(bool fit) { setParamBool(kKXBordersFitToCanvas, fit); }
    bool isUserBorder() const { return paramBool(kKXBordersUser); }
    void setUserBorder(bool user) { setParamBool(kKXBordersUser, user); }
    CFStringRef categoryName() const { return paramCFString(kKXBordersCategory); }
    void setCategoryName(CFStringRef name) { setParamCFString(kKXBordersCategory, name); }
    CFStringRef borderName() const { return paramCFString(kKXBordersName); }
    void setBorderName(CFStringRef name) { setParamCFString(kKXBordersName, name); }

    /// The blend of the mode; Normal for a mode outside 0 to 8.
    KXBlendMode blendMode() const;
    void setInputImage(KXCoreImage* image) override { setInputImageAtIndex(0, image); }
    void setBorderImage(KXCoreImage* image) { mBorderImage = KXRetain(image); }
    void setBorderImage(__KXImage* pixels);
    KXCoreImage* borderImage() const { return mBorderImage.get(); }
    /// The category and name that the held picture was loaded for; borrowed, null before a load.
    CFStringRef loadedBorderName() const { return mLoadedBorderName.get(); }
    CFStringRef loadedCategoryName() const { return mLoadedCategoryName.get(); }

    /// The scale of the picture along the canvas's longer and shorter sides.
    static _KXPointF getScalingFactor(const _KXSizeF& canvas, float thickness);

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string name() const override;
    std::string description() const override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const override;
    int loadInfo(CFDictionaryRef info) override;

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    int mapPointsForward(int index, int count, _KXPointF* points) const override;
    int mapPointsBackward(int index, int count, _KXPointF* points) const override;
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;
    float scalingFactorForward(int index) const override { return index == 0 ? 1 - fitImage() : 1; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// Each input's texture coordinates of the output rectangle itself: the kernels place both images themselves.
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;

protected:
    /// Loads the picture that the parameters name, when it isn't loaded yet or a larger one is needed.
    void updateBorderImage();
    /// From border-picture coordinates to output coordinates.
    KXAffineTransform borderTransform() const;
    /// From photo coordinates to output coordinates.
    KXAffineTransform imageTransform() const;

private:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

    /// The framed rectangle, its centre and the transform from image to canvas coordinates. Without a stack to say
    /// otherwise the frame is input 0's extent.
    void frame(_KXRectF& rect, _KXPointF& center, KXAffineTransform& transform) const;
    /// Everything that both paths need to place and colour the border.
    KXEffectsBordersParams placement() const;

    KXSharedPtrCpp<KXCoreImage> mBorderImage;
    CFStringPtr mLoadedBorderName;
    CFStringPtr mLoadedCategoryName;
};
