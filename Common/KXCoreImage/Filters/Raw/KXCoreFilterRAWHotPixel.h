#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// Replaces hot sensor sites of a mosaic, and for Bayer sensors dead ones too, by the nearest sites of their colour.
/// In the first decode stage's chain its CPU work is the chroma stage's, which repairs the mosaic as it demosaics.
class KXCoreFilterRAWHotPixel final : public KXCoreFilterOf<KXCoreFilterRAWHotPixel, KXCoreFilterRAWMosaicStage> {
public:
    static const KXFilterDefinition kDefinition;

    /// "RAWHotPixel", or "RAWHotPixel-XTrans".
    std::string name() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    /// The framework's own vertex kernel: the stage reads its sites around the texture coordinate it hands on.
    KXGPUSpirvCode* vertexListingSpirV() const override { return KXCoreFilter::defaultVertexListingSpirV(); }

private:
    _KXVec4F siteCPU(const KXRawSiteReader& site, int x, int y) const override;
    bool drawsMosaic() const override { return true; }
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override { setSiteUniforms(uniforms); }
};
