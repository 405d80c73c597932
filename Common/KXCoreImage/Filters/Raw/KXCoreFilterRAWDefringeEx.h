#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBase2.h"

/// The last step of the extended defringe: masked pixels take the paler mean chroma of the unmasked ones around them,
/// by the photo's strength. On the CPU it runs the RAW library's stage, which does all three steps, in the uint16
/// encoding.
class KXCoreFilterRAWDefringeEx final : public KXCoreFilterOf<KXCoreFilterRAWDefringeEx, KXCoreFilterRAWBase2> {
public:
    static const KXFilterDefinition kDefinition;

    _KXRectF roiForRect(int, _KXRectF rect) const override { return KXRectFInset(rect, -6, -6); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
