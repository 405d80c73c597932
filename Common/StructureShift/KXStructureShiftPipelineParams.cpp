#include "Common/StructureShift/KXStructureShiftPipelineParams.h"

#include <cstdint>

bool KXStructureShiftValidateParams(const KXStructureShiftPipelineParams& p)
{
    // Each float rule is written so that NaN fails it. An infinite scale, fraction or sigma passes: the coarse stage
    // refuses a scale or fraction whose margin or minimum offset would leave the range of an int.
    return p.maskThreshold >= 0.0f && p.maskThreshold <= 1.0f && p.workingLongSide >= 9 && p.workingShortSide >= 1
        && p.patchSize == 8 && p.contextScale >= 1.0f && p.minOffsetFraction >= 0.0f && p.histogramRadius >= 0
        && p.histogramSigma > 0.0f && p.peakSpacing >= 0 && p.maxOffsets >= 1
        && (p.coarseSolveMode == 0 || p.coarseSolveMode == 1) && (p.refineSolveMode == 0 || p.refineSolveMode == 1)
        && p.coarsePasses >= 0 && p.refinePasses >= 0 && p.blendSetting1 >= 0 && uint32_t(p.blendSetting2) <= 8u;
}
