#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

class IKXRawlixData;

inline constexpr CFStringRef kKXRAWDecodeShowLumaOnlyKey = CFSTR("RAWDecodeShowLumaOnlyKey");
inline constexpr CFStringRef kKXRAWDecodeShowChromaOnlyKey = CFSTR("RAWDecodeShowChromaOnlyKey");
inline constexpr CFStringRef kKXRAWDecodeShowEdgesOnlyKey = CFSTR("RAWDecodeShowEdgesOnlyKey");

/// The last stage of the develop chain: the developed RGB picture, a positive where the photo is a negative, with the
/// alpha of the chroma image (input 1). Its input 0 is RGB when a sharpen stage made it (`hasSharpen`), and YCbCr
/// otherwise. On the GPU it can show the luma, the chroma or the edges alone instead.
///
/// It also holds the CPU development of a whole photo, for callers without an engine.
class KXCoreFilterRAWOutput final : public KXCoreFilterOf<KXCoreFilterRAWOutput, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    explicit KXCoreFilterRAWOutput(bool hasSharpen = true);
    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    void copy(const KXCoreFilter* from) override;

    bool hasSharpen() const { return mHasSharpen; }
    void setChromaImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    bool showLumaOnly() const { return paramBool(kKXRAWDecodeShowLumaOnlyKey); }
    void setShowLumaOnly(bool show) { setParamBool(kKXRAWDecodeShowLumaOnlyKey, show); }
    bool showChromaOnly() const { return paramBool(kKXRAWDecodeShowChromaOnlyKey); }
    void setShowChromaOnly(bool show) { setParamBool(kKXRAWDecodeShowChromaOnlyKey, show); }
    bool showEdgesOnly() const { return paramBool(kKXRAWDecodeShowEdgesOnlyKey); }
    void setShowEdgesOnly(bool show) { setParamBool(kKXRAWDecodeShowEdgesOnlyKey, show); }

    /// Input 1's.
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    /// Input 0 holds 16-bit RGB by now; the views are the GPU's only.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

    /// Develops `rect` of a photo's base pixels at default settings with the RAW library's CPU stages into the same
    /// place of the destination. `full` is the picture's rectangle; `scaleLut`, when given, is the colour stage's
    /// table of `createScaleLut`.
    static int applyToCPUImage(__KXImage* source, __KXImage* destination, _KXRectF rect, _KXRect full,
                               IKXRawlixData* data, __KXProgress* progress, const float* scaleLut);
    /// The same with no progress and no table.
    static int applyToCPUImage(__KXImage* source, __KXImage* destination, _KXRectF rect, _KXRect full,
                               IKXRawlixData* data);
    static int applyToCPUImageWithScaleLut(__KXImage* source, __KXImage* destination, _KXRectF rect,
                                           IKXRawlixData* data, const float* scaleLut);
    /// The colour stage's forward table for the photo's settings, for the caller to free with `free`.
    static int createScaleLut(IKXRawlixData* data, float** table);

private:
    const KXKernel* vertexKernel() const override { return KX_KERNEL(RawOutput_vert); }
    void setUniforms(KXFilterUniforms& uniforms) const override;

    bool mHasSharpen;
};
