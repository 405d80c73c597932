#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// Smooths the noise of the develop chain's YCbCr as the photo's settings ask, in a vertical pass and then a
/// horizontal one, each a stage of its own. The luma is smoothed too unless the luminance-noise stage has done that
/// (`setLumNoise`).
///
/// On the CPU the vertical pass copies its input, and the horizontal pass runs the RAW library's noise stage, which
/// does both; they read and write the float16 encoding.
class KXCoreFilterRAWNoise final : public KXCoreFilterOf<KXCoreFilterRAWNoise, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    explicit KXCoreFilterRAWNoise(bool vertical = true);
    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    void copy(const KXCoreFilter* from) override;

    bool isVertical() const { return mVertical; }
    bool lumNoise() const { return mLumNoise; }
    void setLumNoise(bool smoothLuma) { mLumNoise = smoothLuma; }

    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    KXCoreImageDesc outputImageDesc() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    std::string graphvizInfo() const override;

private:
    const KXKernel* vertexKernel() const override { return KX_KERNEL(RawNoise_vert); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// The pixels that the pass reads on either side.
    float reach() const;

    bool mVertical;
    bool mLumNoise = true;
};
