/*
 * Develops camera-space pixels to sRGB with arithmetic simple enough to be run backwards: gains,
 * matrix, optional tone curve, sRGB encoding. `convert` does this for one pixel on the CPU, while
 * `updateShaderVariables` gives the kernel the same matrix, gains and switch, so the two have to
 * be kept in step.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2Invertible.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawColorSpaceMath.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawColorSpaceStage_CPU.h"
#include "Platform/Rawlix/Color/KXRawlixColorConversion.h"

using namespace KXRawColorSpaceMath;

const KXFilterDefinition KXCoreFilterRAWDecodeStage2Invertible::kDefinition {
    .className = "KXCoreFilterRAWDecodeStage2Invertible",
    .displayName = "Stage2Invertible",
    .fragment = KX_KERNEL(Stage2Invertible_frag),
};

_KXVec3F KXCoreFilterRAWDecodeStage2Invertible::convert(const KXRawlixColorConversion& conversion, _KXVec3F color,
                                                        bool toneCurve)
{
    const float* gains = conversion.coef();
    const float* m = conversion.camera2RGB();
    // Clamping comes before the matrix so that a clipped channel counts as full white: 0.6 with a
    // gain of 2 gives 1.2 and becomes 1. What is cut here cannot be recovered by the inverse.
    const float r = std::clamp(color.x * gains[0], 0.0f, 1.0f);
    const float g = std::clamp(color.y * gains[1], 0.0f, 1.0f);
    const float b = std::clamp(color.z * gains[2], 0.0f, 1.0f);
    float c[3] {m[0] * r + m[1] * g + m[2] * b, m[3] * r + m[4] * g + m[5] * b, m[6] * r + m[7] * g + m[8] * b};
    // The matrix can push a channel outside 0 to 1 again, so a second clamp keeps the input of
    // `encodeSRGB` in range.
    for (float& v : c)
        v = encodeSRGB(std::clamp(toneCurve ? cameraToneCurve(v) : v, 0.0f, 1.0f));
    return {c[0], c[1], c[2]};
}

int KXCoreFilterRAWDecodeStage2Invertible::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_TRY(KXCoreFilter::updateShaderVariables(variables));
    KXRawlixColorConversion conversion;
    KX_TRY(conversion.setup(rawDataRef()));
    KXFilterUniforms uniforms(*variables);
    const float* m = conversion.camera2RGB();
    uniforms.set("uCamera2RGB", KXMatrix3x3FMake(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]));
    uniforms.set("uWhiteBalanceGains", _KXVec3F {conversion.coef()[0], conversion.coef()[1], conversion.coef()[2]});
    uniforms.set("uToneCurve", toneCurve());
    return kKXNoError;
}

int KXCoreFilterRAWDecodeStage2Invertible::applyToCPUImage(__KXImage* destination, _KXRectF rect,
                                                           __KXProgress* progress) const
{
    return KXRawColorSpaceStageApply(*this, destination, rect, progress, convert);
}
