#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// The first step of the demosaic: the green of every sensor site of a mosaic, as one channel. In the first decode
/// stage's chain its CPU work is the chroma stage's.
class KXCoreFilterRAWDebayer final : public KXCoreFilterOf<KXCoreFilterRAWDebayer, KXCoreFilterRAWMosaicStage> {
public:
    static const KXFilterDefinition kDefinition;

    /// "RAWDebayer", or "RAWDebayer-XTrans".
    std::string name() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;

private:
    _KXVec4F siteCPU(const KXRawSiteReader& site, int x, int y) const override;
    const KXKernel* vertexKernel() const override { return KX_KERNEL(RawDebayer_vert); }
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override { setSiteUniforms(uniforms); }
};
