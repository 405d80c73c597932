#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// Replaces hot sensor sites of a mosaic, and for Bayer sensors dead ones too, by the nearest sites of their colour.
/// Its CPU path is the chroma stage's, which repairs the mosaic as it demosaics.
class KXCoreFilterRAWHotPixel final : public KXCoreFilterOf<KXCoreFilterRAWHotPixel, KXCoreFilterRAWBase> {
public:
    static const KXFilterDefinition kDefinition;

    /// "RAWHotPixel", or "RAWHotPixel-XTrans".
    std::string name() const override;
    /// Draws nothing on the CPU, where the chroma stage works from the mosaic itself and reads nothing of this stage.
    int applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const override { return kKXNoError; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;

private:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override { setSiteUniforms(uniforms); }
};
