#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// The first step of the extended defringe, over YCbCr: the luma's Laplacian in a fourth channel. On the CPU, where the
/// last step does all of the work, it copies its input.
class KXCoreFilterRAWDefringeExEdge final : public KXCoreFilterOf<KXCoreFilterRAWDefringeExEdge, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    _KXRectF roiForRect(int, _KXRectF rect) const override { return KXRectFInset(rect, -6, -6); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// Input 0's, with four channels.
    KXCoreImageDesc outputImageDesc() const override;

private:
    const KXKernel* vertexKernel() const override { return KX_KERNEL(RawDefringeExEdge_vert); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
