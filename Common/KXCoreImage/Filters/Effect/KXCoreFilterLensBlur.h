#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsLensBlur.h"

class KXCoreFilterBilinearScaleTransform;
class KXCoreFilterBlend;
class KXCoreFilterFilmGrain;
class KXCoreFilterLensBlurPass1;
class KXCoreFilterLensBlurPass2;

inline constexpr CFStringRef kKXLensBlurRadius = CFSTR("LensBlurRadius");
inline constexpr CFStringRef kKXLensBlurOpticQuality = CFSTR("LensBlurOpticQuality");
inline constexpr CFStringRef kKXLensBlurSides = CFSTR("LensBlurSides");
inline constexpr CFStringRef kKXLensBlurCurvature = CFSTR("LensBlurCurvature");
inline constexpr CFStringRef kKXLensBlurBlooming = CFSTR("LensBlurBlooming");
inline constexpr CFStringRef kKXLensBlurBrightness = CFSTR("LensBlurBrightness");
inline constexpr CFStringRef kKXLensBlurContrast = CFSTR("LensBlurContrast");
inline constexpr CFStringRef kKXLensBlurGrainAmount = CFSTR("LensBlurGrainAmount");

/// The out-of-focus blur of a lens: each pixel spread over a polygonal aperture, with bright pixels blooming into
/// discs, at a strength that a grey mask (input 1, optional) sets. Then a brightness, a midtone contrast and grain,
/// limited to the mask.
///
/// A driver: it blurs a reduced copy with `KXCoreFilterLensBlurPass1` through a kernel table that the effects library
/// makes, scales it back, mixes it with the sharp image through the mask (`KXCoreFilterLensBlurPass2`), and finishes
/// with a kernel of its own. The inner filters and the table are its own, made on first need; `outputImage` must not
/// run on two threads at once.
class KXCoreFilterLensBlur final : public KXCoreFilterOf<KXCoreFilterLensBlur> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterLensBlur();
    ~KXCoreFilterLensBlur() override;

    float radius() const { return paramFloat(kKXLensBlurRadius); }
    void setRadius(float value) { setParamFloat(kKXLensBlurRadius, value); }
    float opticQuality() const { return paramFloat(kKXLensBlurOpticQuality); }
    void setOpticQuality(float value) { setParamFloat(kKXLensBlurOpticQuality, value); }
    int sides() const { return paramInt(kKXLensBlurSides); }
    void setSides(int value) { setParamInt(kKXLensBlurSides, value); }
    float curvature() const { return paramFloat(kKXLensBlurCurvature); }
    void setCurvature(float value) { setParamFloat(kKXLensBlurCurvature, value); }
    float blooming() const { return paramFloat(kKXLensBlurBlooming); }
    void setBlooming(float value) { setParamFloat(kKXLensBlurBlooming, value); }
    float brightness() const { return paramFloat(kKXLensBlurBrightness); }
    void setBrightness(float value) { setParamFloat(kKXLensBlurBrightness, value); }
    float contrast() const { return paramFloat(kKXLensBlurContrast); }
    void setContrast(float value) { setParamFloat(kKXLensBlurContrast, value); }
    float grainAmount() const { return paramFloat(kKXLensBlurGrainAmount); }
    void setGrainAmount(float value) { setParamFloat(kKXLensBlurGrainAmount, value); }

    void setMaskImage(KXCoreImage* mask) { setInputImageAtIndex(1, mask); }
    KXCoreImage* maskImage() const { return inputImageAtIndex(1); }

    /// The render quality: -1 up to radius 15, falling to -3 at radius 35.
    float quality() const;
    /// The reduction at which the blur runs: 1 / (1 - quality).
    float scale() const { return 1 / (1 - quality()); }
    /// The blur's radius in pixels of the reduced image at the current scale factor.
    float effectiveRadius() const;

    /// Makes the kernel table again when its radius or aperture changed.
    void updateLensBlur();

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    struct TableKey {
        float radius = -1;
        float opticQuality = 0;
        int sides = 0;
        float curvature = 0;
        friend bool operator==(const TableKey&, const TableKey&) = default;
    };
    TableKey tableKey() const;

    TableKey mTableKey;
    KXSharedPtrCpp<KXCoreImage> mTable;
    KXSharedPtrCpp<__KXEffectsLensBlur> mBlur;
    KXSharedPtrCpp<KXCoreFilterLensBlurPass1> mPass1;
    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mInputScale;
    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mMaskScale;
    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mResultScale;
    KXSharedPtrCpp<KXCoreFilterLensBlurPass2> mPass2;
    KXSharedPtrCpp<KXCoreFilterFilmGrain> mGrain;
    KXSharedPtrCpp<KXCoreFilterBlend> mBlend;
};
