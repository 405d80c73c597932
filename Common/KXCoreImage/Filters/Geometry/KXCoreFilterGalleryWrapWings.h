#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXGalleryWrapSize = CFSTR("prGalleryWrapFilterWrapSize");
inline constexpr CFStringRef kKXGalleryWrapStretch = CFSTR("prGalleryWrapFilterWrapStretch");
inline constexpr CFStringRef kKXGalleryWrapSoft = CFSTR("prGalleryWrapFilterSoft");
inline constexpr CFStringRef kKXGalleryWrapColorR = CFSTR("prGalleryWrapFilterColorR");
inline constexpr CFStringRef kKXGalleryWrapColorG = CFSTR("prGalleryWrapFilterColorG");
inline constexpr CFStringRef kKXGalleryWrapColorB = CFSTR("prGalleryWrapFilterColorB");
inline constexpr CFStringRef kKXGalleryWrapColorA = CFSTR("prGalleryWrapFilterColorA");

/// Grows a photo by a wrap width on every side for a gallery-wrap print, and fills the margin (the wings) with the
/// photo's edge strips mirrored about its edges, one to one or stretched from a quarter-width strip. The soft flag and
/// the colour are kept for the host; nothing renders them.
class KXCoreFilterGalleryWrapWings final : public KXCoreFilterOf<KXCoreFilterGalleryWrapWings> {
public:
    static const KXFilterDefinition kDefinition;

    /// In pixels at 100 %.
    float galleryWrapSizePixels() const { return paramFloat(kKXGalleryWrapSize); }
    void setGalleryWrapSizePixels(float size) { setParamFloat(kKXGalleryWrapSize, size); }
    bool wrapStretched() const { return paramBool(kKXGalleryWrapStretch); }
    void setWrapStretched(bool stretched) { setParamBool(kKXGalleryWrapStretch, stretched); }
    bool wrapSoft() const { return paramBool(kKXGalleryWrapSoft); }
    void setWrapSoft(bool soft) { setParamBool(kKXGalleryWrapSoft, soft); }
    float wrapColorR() const { return paramFloat(kKXGalleryWrapColorR); }
    void setWrapColorR(float value) { setParamFloat(kKXGalleryWrapColorR, value); }
    float wrapColorG() const { return paramFloat(kKXGalleryWrapColorG); }
    void setWrapColorG(float value) { setParamFloat(kKXGalleryWrapColorG, value); }
    float wrapColorB() const { return paramFloat(kKXGalleryWrapColorB); }
    void setWrapColorB(float value) { setParamFloat(kKXGalleryWrapColorB, value); }
    float wrapColorA() const { return paramFloat(kKXGalleryWrapColorA); }
    void setWrapColorA(float value) { setParamFloat(kKXGalleryWrapColorA, value); }

    /// Null when the wrapped rectangle is empty.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    /// A wing reads the photo's far edge strips, so the whole photo.
    _KXRectF roiForRect(int, _KXRectF) const override { return inputExtent(); }
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    /// Input 0's extent grown by the wrap width at the filter's scale.
    _KXRectF destR() const;

private:
    _KXRectF outputExtent() const override { return destR(); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
    float stretch() const { return wrapStretched() ? 0.25f : 1.0f; }
};
