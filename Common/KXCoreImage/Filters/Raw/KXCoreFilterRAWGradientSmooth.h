#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// Smooths the green plane of the demosaic along edges. In the first decode stage's chain its CPU work is the chroma
/// stage's.
class KXCoreFilterRAWGradientSmooth final
    : public KXCoreFilterOf<KXCoreFilterRAWGradientSmooth, KXCoreFilterRAWMosaicStage> {
public:
    static const KXFilterDefinition kDefinition;

    /// "RAWGradientSmooth", or "RAWGradientSmooth-XTrans".
    std::string name() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;

private:
    _KXVec4F siteCPU(const KXRawSiteReader& site, int x, int y) const override;
    bool readsMosaic() const override { return false; }
    const KXKernel* vertexKernel() const override { return KX_KERNEL(RawGradientSmooth_vert); }
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override { setSiteUniforms(uniforms); }
};
