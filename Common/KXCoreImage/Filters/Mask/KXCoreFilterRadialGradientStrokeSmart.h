#pragma once

#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"

inline constexpr CFStringRef kKXRadialGradientStrokeSmartHold = CFSTR("RadialGradientStrokeSmartHold");
inline constexpr CFStringRef kKXRadialGradientStrokeSmartThreshold = CFSTR("RadialGradientStrokeSmartThreshold");
inline constexpr CFStringRef kKXRadialGradientStrokeSmartTransition = CFSTR("RadialGradientStrokeSmartTransition");
inline constexpr CFStringRef kKXRadialGradientStrokeSmartVersion = CFSTR("RadialGradientStrokeSmartVersion");

/// The edge-aware brush stroke: the plain stroke's dabs, each pixel's coverage weighted by how close its colour lies
/// to the anchor's, in the colours of the chroma image (input 0) through the RAW library's chroma table. The anchor is
/// the colour under the dab's centre, or, while hold is on or the Control key is down, under the first dab of the
/// run. Input 1 is the table as a texture; input 2 the brush image.
///
/// The chroma tables are made once for each process version and kind of source and shared by all smart strokes under
/// one mutex; the pixel loops read them without it.
class KXCoreFilterRadialGradientStrokeSmart final
    : public KXCoreFilterOf<KXCoreFilterRadialGradientStrokeSmart, KXCoreFilterRadialGradientStroke> {
public:
    static const KXFilterDefinition kDefinition;
    /// The Control key in the elements' modifiers.
    static constexpr int32_t kControlModifier = 0x04000000;
    /// The entries of the chroma table.
    static constexpr int kChromaLevels = 8192;
    /// The CPU's tables for 8- and 16-bit photos: one entry for each sample value.
    static constexpr int kChromaLevels8 = 256;
    static constexpr int kChromaLevels16 = 65536;

    KXCoreFilterRadialGradientStrokeSmart();

    bool isHold() const { return paramBool(kKXRadialGradientStrokeSmartHold); }
    void setHold(bool hold) { setParamBool(kKXRadialGradientStrokeSmartHold, hold); }
    float threshold() const { return paramFloat(kKXRadialGradientStrokeSmartThreshold); }
    void setThreshold(float threshold) { setParamFloat(kKXRadialGradientStrokeSmartThreshold, threshold); }
    float transition() const { return paramFloat(kKXRadialGradientStrokeSmartTransition); }
    void setTransition(float transition) { setParamFloat(kKXRadialGradientStrokeSmartTransition, transition); }
    int version() const { return paramInt(kKXRadialGradientStrokeSmartVersion); }
    void setVersion(int version) { setParamInt(kKXRadialGradientStrokeSmartVersion, version); }
    const KXCoreStackBasePixelInfo& basePixelInfo() const { return mBasePixelInfo; }
    void setBasePixelInfo(const KXCoreStackBasePixelInfo& info) { mBasePixelInfo = info; }
    bool isNonRawSource() const { return mBasePixelInfo.isNonRaw(); }
    int processVersion() const { return mBasePixelInfo.processVersion(); }
    void setChromaImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }

    /// The anchor of each element, at 100 %, by the hold rule.
    std::vector<_KXPointF> anchors() const;
    /// The process-wide chroma table for a process version and kind of source; made on first use.
    static std::shared_ptr<const std::vector<float>> chromaTable(int processVersion, bool isNonRaw,
                                                                 int levels = kChromaLevels);

    int brushImageIndex() const override { return 2; }
    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    float thresholdNormalized() const { return threshold() / 200 + 0.005f; }
    float transitionNormalized() const;
    const KXKernel* vertexKernel() const override;
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

private:
    KXCoreStackBasePixelInfo mBasePixelInfo {true, 1};
};
