#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterBilinearScaleTransform;

inline constexpr CFStringRef kKXSurfaceBlurRadius = CFSTR("SurfaceBlurRadius");
inline constexpr CFStringRef kKXSurfaceBlurThreshold = CFSTR("SurfaceBlurThreshold");
inline constexpr CFStringRef kKXSurfaceBlurAmount = CFSTR("SurfaceBlurAmount");
inline constexpr CFStringRef kKXSurfaceBlurQuality = CFSTR("SurfaceBlurQuality");
inline constexpr CFStringRef kKXSurfaceBlurGrayScaleMode = CFSTR("SurfaceBlurGrayScaleMode");

/// An edge-preserving blur: each pixel is averaged with the neighbours in a square window, each weighted by how close
/// its value is to the centre's, falling to nothing at 2.5 times the threshold; the amount mixes the average in. A
/// quality below 1 blurs a reduced copy. This one blurs each colour channel on its own.
///
/// When it reduces the image, `outputImage` makes the reduced copy its input 0.
class KXCoreFilterSurfaceBlur : public KXCoreFilterOf<KXCoreFilterSurfaceBlur> {
public:
    static const KXFilterDefinition kDefinition;

    explicit KXCoreFilterSurfaceBlur(float cpuScale = 1);
    ~KXCoreFilterSurfaceBlur() override;

    /// The stored radius times the scale factor.
    int radius() const { return int(float(paramInt(kKXSurfaceBlurRadius)) * scaleFactor()); }
    void setRadius(int radius) { setParamInt(kKXSurfaceBlurRadius, radius); }
    /// The radius that the kernels use, for the reduced copy.
    int scaledRadius() const { return int(float(radius()) * quality()); }
    float threshold() const { return paramFloat(kKXSurfaceBlurThreshold); }
    void setThreshold(float threshold) { setParamFloat(kKXSurfaceBlurThreshold, threshold); }
    float amount() const { return paramFloat(kKXSurfaceBlurAmount); }
    void setAmount(float amount) { setParamFloat(kKXSurfaceBlurAmount, amount); }
    float quality() const { return paramFloat(kKXSurfaceBlurQuality); }
    /// At least 0.01.
    void setQuality(float quality) { setParamFloat(kKXSurfaceBlurQuality, float(std::max(double(quality), 0.01))); }

    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    std::string graphvizInfo() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    float cpuScale() const override { return mCPUScale; }
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    /// The node or nodes for input 0 as it is.
    virtual KXSharedPtrCpp<KXCoreImage> createImage();
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// The words of the description before "filter<".
    virtual const char* title() const { return "SURFACE BLUR"; }

private:
    /// Each holds a reference of its own to the new filter, which may be null.
    void setScaleDownFilter(KXCoreFilterBilinearScaleTransform* filter);
    void setScaleUpFilter(KXCoreFilterBilinearScaleTransform* filter);

    float mCPUScale;
    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mScaleDown;
    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mScaleUp;
};

/// Blurs the luma (mode 0) or the mean of the channels (mode 1), and gives a grey image.
class KXCoreFilterSurfaceBlurGray : public KXCoreFilterSurfaceBlur {
public:
    KXCoreFilterSurfaceBlurGray();

    int grayScaleMode() const { return paramInt(kKXSurfaceBlurGrayScaleMode); }
    void setGrayScaleMode(int mode) { setParamInt(kKXSurfaceBlurGrayScaleMode, mode); }

    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    std::string name() const override { return "SurfaceBlurGray"; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
    const char* title() const override { return "SURFACE BLUR GRAY"; }
    /// The weights of the grey, or none for a mode that has none.
    std::optional<_KXVec3F> lumaWeights() const;
};

/// The grey blur as a pass across and a pass down, each along one line. Input 1 is what a pass blurs: the image for
/// the first, the first pass's result for the second; input 0 gives the centres.
class KXCoreFilterSurfaceBlur2PassGray final : public KXCoreFilterSurfaceBlurGray {
public:
    KXCoreFilterSurfaceBlur2PassGray() = default;

    bool isSecondPass() const { return mSecondPass; }

    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    void copy(const KXCoreFilter* from) override;
    std::string name() const override { return "SurfaceBlur2PassGray"; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    KXSharedPtrCpp<KXCoreImage> createImage() override;
    const KXKernel* vertexKernel() const override;
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
    const char* title() const override { return "SURFACE BLUR 2Pass GRAY"; }

private:
    bool mSecondPass = false;
};
