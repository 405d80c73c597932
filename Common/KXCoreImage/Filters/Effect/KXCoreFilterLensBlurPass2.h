#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// The lens blur's mix at full resolution: the scaled-up blur over the sharp image, in full from a mask value of
/// 1 / 25.5. Inputs: 0 the blurred image, 1 the sharp image, 2 the mask (optional: all 1).
class KXCoreFilterLensBlurPass2 final : public KXCoreFilterOf<KXCoreFilterLensBlurPass2> {
public:
    static const KXFilterDefinition kDefinition;

    void setBlurrredImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setOriginalImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    void setMaskImage(KXCoreImage* mask) { setInputImageAtIndex(2, mask); }

    std::string description() const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
