#pragma once

#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawDevelopKeys.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

/// The tone and colour stage of the develop chain. From the demosaiced image and the photo's maps it rebuilds clipped
/// highlights, applies white balance, exposure with vignetting, the local tone tables, local contrast, blacks and
/// whites, restores each pixel's hue and applies the camera's colour matrix. Its output is linear RGB in the working
/// space, with the local luminance in alpha; the forward table that encodes it is its input 3.
///
/// Inputs: 0 the demosaiced image, 1 the map, 2 the edge map, 3 to 7 the tables that `outputImage` makes, 8 the
/// highlight-recovery map. `outputImage` writes the settings into the photo's proxy builder under the rawlix data's
/// mutex, and keeps a snapshot of the builder with its tables, from which every render of that image reads.
class KXCoreFilterRAWColorAdv final : public KXCoreFilterOf<KXCoreFilterRAWColorAdv, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterRAWColorAdv();

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    CFMutableDictionaryPtr attributes() const override;
    std::string description() const override;
    std::string graphvizInfo() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    KXCoreImageDesc outputImageDesc() const override;
    /// What the kernel reads: the neighbours of input 0, and the nine places of a map with their filtering.
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

    /// The forward table's floats, borrowed.
    CFDataRef scaleLutData() const { return mScaleLutData.get(); }
    void setScaleLutData(CFDataRef data) { mScaleLutData = CFDataPtr::retain(data); }
    /// The inverse of the forward table, made on first use; borrowed.
    KXCoreImage* reverseLut();
    void setReverseLut(KXCoreImage* lut) { mReverseLut = KXRetain(lut); }
    void setHighlightRecoveryV2(bool recover) { mHighlightRecoveryV2 = recover; }
    void setDefringeExStrength(float strength) { mDefringeExStrength = strength; }
    /// The builder as the last output image was made, or null before.
    const KXRawProxyBuilder::Snapshot& proxySnapshot() const { return mProxy; }

    KXCoreImage* mapImage() const { return inputImageAtIndex(1); }
    void setMapImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    KXCoreImage* edgeMapImage() const { return inputImageAtIndex(2); }
    void setEdgeMapImage(KXCoreImage* image) { setInputImageAtIndex(2, image); }
    KXCoreImage* forwardLut() const { return inputImageAtIndex(3); }
    /// The develop stage doesn't attach the highlight-recovery map here; input 8 takes it.
    KXCoreImage* HRMapImage() const { return nullptr; }
    void setHRMapImage(KXCoreImage*) {}

    float exposure() const { return paramFloat(kKXDevelopExposure); }
    void setExposure(float value) { setParamFloat(kKXDevelopExposure, value); }
    float contrast() const { return paramFloat(kKXDevelopContrast); }
    void setContrast(float value) { setParamFloat(kKXDevelopContrast, value); }
    float brightness() const { return paramFloat(kKXDevelopBrightness); }
    void setBrightness(float value) { setParamFloat(kKXDevelopBrightness, value); }
    float shadows() const { return paramFloat(kKXDevelopShadows); }
    void setShadows(float value) { setParamFloat(kKXDevelopShadows, value); }
    float hilites() const { return paramFloat(kKXDevelopHilites); }
    void setHilites(float value) { setParamFloat(kKXDevelopHilites, value); }
    float midtones() const { return paramFloat(kKXDevelopMidtones); }
    void setMidtones(float value) { setParamFloat(kKXDevelopMidtones, value); }
    float whites() const { return paramFloat(kKXDevelopWhites); }
    void setWhites(float value) { setParamFloat(kKXDevelopWhites, value); }
    float blacks() const { return paramFloat(kKXDevelopBlacks); }
    void setBlacks(float value) { setParamFloat(kKXDevelopBlacks, value); }
    float dehaze() const { return paramFloat(kKXDevelopDehaze); }
    void setDehaze(float value) { setParamFloat(kKXDevelopDehaze, value); }
    float structure() const { return paramFloat(kKXDevelopStructure); }
    void setStructure(float value) { setParamFloat(kKXDevelopStructure, value); }
    float temp() const { return paramFloat(kKXDevelopTemp); }
    void setTemp(float value) { setParamFloat(kKXDevelopTemp, value); }
    float tint() const { return paramFloat(kKXDevelopTint); }
    void setTint(float value) { setParamFloat(kKXDevelopTint, value); }
    float saturation() const { return paramFloat(kKXDevelopSaturation); }
    void setSaturation(float value) { setParamFloat(kKXDevelopSaturation, value); }
    bool wbPick() const { return paramBool(kKXDevelopPick); }
    void setWBPick(bool pick) { setParamBool(kKXDevelopPick, pick); }
    _KXVec3F wbPickColor() const { return paramKXVec3F(kKXDevelopPickColor); }
    void setWBPickColor(_KXVec3F color) { setParamKXVec3F(kKXDevelopPickColor, color); }
    float distortion() const { return paramFloat(kKXDevelopDistortion); }
    void setDistortion(float value) { setParamFloat(kKXDevelopDistortion, value); }
    float vignette() const { return paramFloat(kKXDevelopVignette); }
    void setVignette(float value) { setParamFloat(kKXDevelopVignette, value); }
    float vignetteMidPt() const { return paramFloat(kKXDevelopVignetteMidPoint); }
    void setVignetteMidPt(float value) { setParamFloat(kKXDevelopVignetteMidPoint, value); }
    float defringePurple() const { return paramFloat(kKXDevelopDefringePurple); }
    void setDefringePurple(float value) { setParamFloat(kKXDevelopDefringePurple, value); }
    float defringeGreen() const { return paramFloat(kKXDevelopDefringeGreen); }
    void setDefringeGreen(float value) { setParamFloat(kKXDevelopDefringeGreen, value); }
    float sharpness() const { return paramFloat(kKXDevelopSharpness); }
    void setSharpness(float value) { setParamFloat(kKXDevelopSharpness, value); }
    float masking() const { return paramFloat(kKXDevelopMasking); }
    void setMasking(float value) { setParamFloat(kKXDevelopMasking, value); }
    float denoiseLuma() const { return paramFloat(kKXDevelopDenoiseLuminance); }
    void setDenoiseLuma(float value) { setParamFloat(kKXDevelopDenoiseLuminance, value); }
    float denoiseLumaRadius() const { return paramFloat(kKXDevelopDenoiseLumaRadius); }
    void setDenoiseLumaRadius(float value) { setParamFloat(kKXDevelopDenoiseLumaRadius, value); }
    float denoiseChroma() const { return paramFloat(kKXDevelopDenoiseChroma); }
    void setDenoiseChroma(float value) { setParamFloat(kKXDevelopDenoiseChroma, value); }
    float denoiseChromaRadius() const { return paramFloat(kKXDevelopDenoiseChromaRadius); }
    void setDenoiseChromaRadius(float value) { setParamFloat(kKXDevelopDenoiseChromaRadius, value); }
    RawDecodeMode decodeMode() const { return RawDecodeMode(paramInt(kKXDevelopDecodeMode)); }
    void setDecodeMode(RawDecodeMode mode) { setParamInt(kKXDevelopDecodeMode, mode); }

    /// The process parameters that the settings come to, for a photo that is or isn't RAW.
    KXRawProcessParams processParams(bool nonRaw) const;

protected:
    const KXKernel* vertexKernel() const override { return kDefinition.vertex; }
    /// The rectangle of an input that lies under `rect` of the output, without the kernel's reach.
    _KXRectF inputRectForOutput(int index, _KXRectF rect) const override;

private:
    /// The rectangle of a map, or of the highlight-recovery map, under `rect` of the output.
    _KXRectF mapRectForOutput(int index, _KXRectF rect) const;

    CFDataPtr mScaleLutData;
    KXSharedPtrCpp<KXCoreImage> mReverseLut;
    KXRawProxyBuilder::Snapshot mProxy;
    bool mHighlightRecoveryV2 = false;
    float mDefringeExStrength = 0;
};
