#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXSharpenProgressiveAmount = CFSTR("SharpenProgressiveAmount");
inline constexpr CFStringRef kKXSharpenProgressiveDetail = CFSTR("SharpenProgressiveDetail");
inline constexpr CFStringRef kKXSharpenProgressiveSmoothing = CFSTR("SharpenProgressiveSmoothing");

/// The horizontal pass of the progressive sharpening: the luma blurred across with four Gaussians at once, of widths
/// 0.5, 1, 2 and 4 times the radius, into the four channels of one image. It has no CPU work of its own: there the
/// sharpening does both passes.
class KXCoreFilterSharpenProgressivePass1 : public KXCoreFilterOf<KXCoreFilterSharpenProgressivePass1> {
public:
    static const KXFilterDefinition kDefinition;

    static constexpr float kDefaultAmount = 0.5f;
    static constexpr float kDefaultRadius = 1;
    static constexpr float kDefaultDetail = 0.5f;
    static constexpr float kDefaultSmoothing = 0;

    KXCoreFilterSharpenProgressivePass1();
    ~KXCoreFilterSharpenProgressivePass1() override;

    /// The base width of the Gaussians at 100 %. It is no parameter.
    virtual void setRadius(float radius) { mRadius = radius; }
    virtual float radius() const { return mRadius; }
    virtual float detail() const { return 0; }
    virtual float amount() const { return 0; }
    virtual float smoothing() const { return 0; }
    /// What `smoothing` is divided by to give 0 ... 1.
    virtual float smoothingScaleFactor() const { return 1; }

    void copy(const KXCoreFilter* from) override;
    CFMutableDictionaryPtr attributes() const override { return nullptr; }
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    KXCoreImageDesc outputImageDesc() const override;

protected:
    /// How far the taps reach on each side: 2.5 times the widest Gaussian's width, rounded.
    int maxRadius() const;
    void updateShaderVariablesWithPixStep(float stepX, float stepY, KXFilterUniforms& uniforms) const;
    void setUniforms(KXFilterUniforms& uniforms) const override;

private:
    float mRadius = kDefaultRadius;
};

/// Sharpens the luma with a weighted sum of unsharp masks at the four scales of its pass, whose result is input 1.
/// The detail moves the weight from the finest scale to the coarser ones; pixels whose change would stay below the
/// smoothing, in 8-bit levels, are left as they are.
class KXCoreFilterSharpenProgressive final
    : public KXCoreFilterOf<KXCoreFilterSharpenProgressive, KXCoreFilterSharpenProgressivePass1> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterSharpenProgressive();
    ~KXCoreFilterSharpenProgressive() override;

    float detail() const override { return paramFloat(kKXSharpenProgressiveDetail); }
    void setDetail(float detail) { setParamFloat(kKXSharpenProgressiveDetail, detail); }
    float amount() const override { return paramFloat(kKXSharpenProgressiveAmount); }
    void setAmount(float amount) { setParamFloat(kKXSharpenProgressiveAmount, amount); }
    float smoothing() const override { return paramFloat(kKXSharpenProgressiveSmoothing); }
    void setSmoothing(float smoothing) { setParamFloat(kKXSharpenProgressiveSmoothing, smoothing); }
    float smoothingScaleFactor() const override { return 255; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    CFMutableDictionaryPtr attributes() const override { return kDefinition.createAttributes(); }
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    /// On the CPU the picture is sharpened both ways from the input itself: the first pass, which the kernel samples,
    /// is left unread there.
    int cpuInputCount() const override { return 1; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// The sharpening spreads itself over the cores in strips of columns as tall as the rectangle, each of which
    /// blurs across only the rows that its own pixels blur down over: bands of rows would each blur 2R rows more.
    int maxCPUThreads() const override { return 1; }
    KXCoreImageDesc outputImageDesc() const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreFilterSharpenProgressivePass1> mAcross;
};
