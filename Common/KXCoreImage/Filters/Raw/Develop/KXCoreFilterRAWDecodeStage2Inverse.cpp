/*
 * Takes sRGB pixels back to camera space on two paths. On the CPU, `applyToCPUImage` passes
 * `convert` to the shared stage code as the per-pixel function; for the GPU,
 * `updateShaderVariables` hands the kernel the same matrix, gains and tone-curve switch. Both take
 * their numbers from a KXRawlixColorConversion set up from the raw-data reference, so a change to
 * the arithmetic must reach both paths.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2Inverse.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawColorSpaceMath.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawColorSpaceStage_CPU.h"
#include "Platform/Rawlix/Color/KXRawlixColorConversion.h"

using namespace KXRawColorSpaceMath;

const KXFilterDefinition KXCoreFilterRAWDecodeStage2Inverse::kDefinition {
    .className = "KXCoreFilterRAWDecodeStage2Inverse",
    .displayName = "Stage2Inverse",
    .fragment = KX_KERNEL(Stage2Inverse_frag),
};

_KXVec3F KXCoreFilterRAWDecodeStage2Inverse::convert(const KXRawlixColorConversion& conversion, _KXVec3F color,
                                                     bool toneCurve)
{
    float c[3] {decodeSRGB(color.x), decodeSRGB(color.y), decodeSRGB(color.z)};
    for (float& v : c)
        v = std::clamp(toneCurve ? inverseCameraToneCurve(v) : v, 0.0f, 1.0f);
    // The matrix is row-major, and the gains multiply after it because the forward direction
    // applies its own before its matrix. The result is not clamped, so negative matrix terms can
    // give values below 0.
    const float* m = conversion.rgb2Camera();
    const float* gains = conversion.invCoef();
    return {(m[0] * c[0] + m[1] * c[1] + m[2] * c[2]) * gains[0], (m[3] * c[0] + m[4] * c[1] + m[5] * c[2]) * gains[1],
            (m[6] * c[0] + m[7] * c[1] + m[8] * c[2]) * gains[2]};
}

int KXCoreFilterRAWDecodeStage2Inverse::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_TRY(KXCoreFilter::updateShaderVariables(variables));
    KXRawlixColorConversion conversion;
    KX_TRY(conversion.setup(rawDataRef()));
    KXFilterUniforms uniforms(*variables);
    const float* m = conversion.rgb2Camera();
    uniforms.set("uRGB2Camera", KXMatrix3x3FMake(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]));
    const float* gains = conversion.invCoef();
    uniforms.set("uInverseWhiteBalanceGains", _KXVec3F {gains[0], gains[1], gains[2]});
    uniforms.set("uToneCurve", toneCurve());
    return kKXNoError;
}

int KXCoreFilterRAWDecodeStage2Inverse::applyToCPUImage(__KXImage* destination, _KXRectF rect,
                                                        __KXProgress* progress) const
{
    return KXRawColorSpaceStageApply(*this, destination, rect, progress, convert);
}
