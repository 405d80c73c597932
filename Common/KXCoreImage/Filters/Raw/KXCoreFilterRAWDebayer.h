#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// The first step of the demosaic: the green of every sensor site of a mosaic, as one channel. Its CPU path is the
/// chroma stage's.
class KXCoreFilterRAWDebayer final : public KXCoreFilterOf<KXCoreFilterRAWDebayer, KXCoreFilterRAWBase> {
public:
    static const KXFilterDefinition kDefinition;

    /// "RAWDebayer", or "RAWDebayer-XTrans".
    std::string name() const override;
    /// Draws nothing on the CPU, where the chroma stage works from the mosaic itself and reads nothing of this stage.
    int applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const override { return kKXNoError; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;

private:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override { setSiteUniforms(uniforms); }
};
