#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase.h"

/// Turns a photo's smoothed luminance map into how strongly each pixel lies on an edge, from 0 to 1, in three equal
/// channels. On the CPU it copies the edge map that the proxy builder holds.
class KXCoreFilterRAWEdge final : public KXCoreFilterOf<KXCoreFilterRAWEdge, KXCoreFilterRAWBase> {
public:
    static const KXFilterDefinition kDefinition;

    _KXRectF roiForRect(int, _KXRectF rect) const override { return KXRectFInset(rect, -1, -1); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// The nine taps fall between pixels when the map is drawn at another scale, so they are interpolated.
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;

private:
    const KXKernel* vertexKernel() const override { return KX_KERNEL(RawEdge_vert); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
