#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// Smooths the green plane of the demosaic along edges. Its CPU path is the chroma stage's.
class KXCoreFilterRAWGradientSmooth final : public KXCoreFilterOf<KXCoreFilterRAWGradientSmooth, KXCoreFilterRAWBase> {
public:
    static const KXFilterDefinition kDefinition;

    /// "RAWGradientSmooth", or "RAWGradientSmooth-XTrans".
    std::string name() const override;
    /// Draws nothing on the CPU, where the chroma stage works from the mosaic itself and reads nothing of this stage.
    int applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const override { return kKXNoError; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;

private:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override { setSiteUniforms(uniforms); }
};
