#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// The last step of the demosaic: red, green and blue of every site, from the green plane (input 0) and the mosaic
/// (input 1) by colour differences. On the CPU it does the whole demosaic from the photo's mosaic.
class KXCoreFilterRAWChroma final : public KXCoreFilterOf<KXCoreFilterRAWChroma, KXCoreFilterRAWBase> {
public:
    static const KXFilterDefinition kDefinition;

    /// "RAWChroma", or "RAWChroma-XTrans".
    std::string name() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    void setRawImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    /// 16-bit RGBA, or RGB where the engine keeps three channels.
    KXCoreImageDesc outputImageDesc() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    const KXKernel* vertexKernel() const override { return KX_KERNEL(RawChroma_vert); }
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override { setSiteUniforms(uniforms); }
};
