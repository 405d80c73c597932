#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreEffectTexture.h"
#include "Platform/Effects/KXEffectsTexturize.h"

inline constexpr CFStringRef kKXWeatherOpacity = CFSTR("WeatherOpacity");
inline constexpr CFStringRef kKXWeatherScale = CFSTR("WeatherScale");
inline constexpr CFStringRef kKXWeatherRotation = CFSTR("WeatherRotation");
inline constexpr CFStringRef kKXWeatherFlipVertical = CFSTR("WeatherFlipVertical");
inline constexpr CFStringRef kKXWeatherFlipHorizontal = CFSTR("WeatherFlipHorizontal");
inline constexpr CFStringRef kKXWeatherFitToCanvas = CFSTR("WeatherFitToCanvas");
inline constexpr CFStringRef kKXWeatherAutoRotate = CFSTR("WeatherAutoRotate");
inline constexpr CFStringRef kKXWeatherTextureName = CFSTR("WeatherTextureName");
inline constexpr CFStringRef kKXWeatherFogAmount = CFSTR("WeatherFogAmount");
inline constexpr CFStringRef kKXWeatherFogDistance = CFSTR("WeatherFogDistance");
inline constexpr CFStringRef kKXWeatherFogRotation = CFSTR("WeatherFogRotation");
inline constexpr CFStringRef kKXWeatherFogTransition = CFSTR("WeatherFogTransition");

/// Weather over a photo in two layers: a texture of the "Weather" category (rain, snow...) fitted over the image and
/// screened on at an opacity, then a fog, a white veil from one side that fades across a soft band (a photo filter).
/// Either is left out at a strength of 0. Input 1 is the texture, which `outputImage` sets; copies share it.
class KXCoreFilterWeather : public KXCoreFilterOf<KXCoreFilterWeather> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterWeather();
    ~KXCoreFilterWeather() override;

    float opacity() const { return paramFloat(kKXWeatherOpacity); }
    void setOpacity(float value) { setParamFloat(kKXWeatherOpacity, value); }
    float scale() const { return paramFloat(kKXWeatherScale); }
    void setScale(float value) { setParamFloat(kKXWeatherScale, value); }
    int rotation() const { return paramInt(kKXWeatherRotation); }
    void setRotation(int quarterTurns) { setParamInt(kKXWeatherRotation, quarterTurns); }
    bool flipVertical() const { return paramBool(kKXWeatherFlipVertical); }
    void setFlipVertical(bool flip) { setParamBool(kKXWeatherFlipVertical, flip); }
    bool flipHorizontal() const { return paramBool(kKXWeatherFlipHorizontal); }
    void setFlipHorizontal(bool flip) { setParamBool(kKXWeatherFlipHorizontal, flip); }
    bool fitToCanvas() const { return paramBool(kKXWeatherFitToCanvas); }
    void setFitToCanvas(bool fit) { setParamBool(kKXWeatherFitToCanvas, fit); }
    /// On when settings stored without it are loaded.
    bool autoRotate() const { return hasParam(kKXWeatherAutoRotate) ? paramBool(kKXWeatherAutoRotate) : true; }
    void setAutoRotate(bool rotate) { setParamBool(kKXWeatherAutoRotate, rotate); }
    CFStringRef textureName() const { return paramCFString(kKXWeatherTextureName); }
    void setTextureName(CFStringRef name) { setParamCFString(kKXWeatherTextureName, name); }
    float fogAmount() const { return paramFloat(kKXWeatherFogAmount); }
    void setFogAmount(float value) { setParamFloat(kKXWeatherFogAmount, value); }
    float fogDistance() const { return paramFloat(kKXWeatherFogDistance); }
    void setFogDistance(float value) { setParamFloat(kKXWeatherFogDistance, value); }
    float fogRotation() const { return paramFloat(kKXWeatherFogRotation); }
    void setFogRotation(float degrees) { setParamFloat(kKXWeatherFogRotation, degrees); }
    float fogTransition() const { return paramFloat(kKXWeatherFogTransition); }
    void setFogTransition(float value) { setParamFloat(kKXWeatherFogTransition, value); }

    static CFStringRef categoryName() { return CFSTR("Weather"); }
    static bool isUserTexture() { return false; }
    static KXBlendMode blendMode() { return kKXBlendModeScreen; }

    void setTextureImage(KXCoreImage* image) { mTexture.set(image); }
    void setTextureImage(__KXImage* image);
    void setTextureImage(CFStringRef category, bool user, CFStringRef name);

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const override;

protected:
    /// From the texture's coordinates to the photo's.
    KXAffineTransform textureTransform() const;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    KXAffineTransform photoToTexture() const;
    /// The fit rectangle and the crop transform of the output into its frame; the photo itself, untransformed, outside
    /// a stack.
    void placement(_KXRectF& fit, KXAffineTransform& crop) const;

    KXCoreEffectTexture mTexture;
};
