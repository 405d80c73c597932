#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// The magnitude of the 5 × 5 Sobel gradient of each colour channel, unnormalised; alpha stays. Beyond the image's
/// edge, the edge repeats.
class KXCoreFilterSobel5x5 final : public KXCoreFilterOf<KXCoreFilterSobel5x5> {
public:
    static const KXFilterDefinition kDefinition;

    void copy(const KXCoreFilter* from) override { copyBase(from); }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
