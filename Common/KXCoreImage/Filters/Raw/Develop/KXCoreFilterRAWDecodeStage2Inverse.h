#pragma once

#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawColorSpaceStage.h"

class KXRawlixColorConversion;

/// Turns sRGB pixels back into a photo's camera space, the inverse of `KXCoreFilterRAWDecodeStage2Invertible`.
/// The tone curve, on by default, stands for the camera's rendering.
class KXCoreFilterRAWDecodeStage2Inverse final : public KXRawColorSpaceStage<KXCoreFilterRAWDecodeStage2Inverse> {
public:
    static const KXFilterDefinition kDefinition;

    /// The colour of one pixel; alpha is left alone.
    static _KXVec3F convert(const KXRawlixColorConversion& conversion, _KXVec3F color, bool toneCurve);

    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
