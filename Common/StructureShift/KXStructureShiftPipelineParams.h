#pragma once

#include <cstdint>

/// Every setting of structure-shift inpainting. A plain record: the caller fills one and passes it down, and each
/// stage checks it with KXStructureShiftValidateParams before it works.
struct KXStructureShiftPipelineParams {
    float maskThreshold = 0.5f;          ///< 0 to 1: mask values above it are the hole.
    int32_t workingLongSide = 800;       ///< At least 9: the long side of the working resolution.
    int32_t workingShortSide = 600;      ///< At least 1: its short side.
    int32_t patchSize = 8;               ///< Exactly 8: the patch of the nearest-neighbour field.
    bool cropToBounds = true;            ///< Work on the processing bounds only.
    float contextScale = 3.0f;           ///< At least 1: processing bounds (or search region) relative to the hole.
    float minOffsetFraction = 1 / 15.0f; ///< At least 0: shortest shift, relative to the search region's larger side.
    int32_t histogramRadius = 4;         ///< At least 0: radius of the offset histogram's smoothing.
    float histogramSigma = 1.4142135f;   ///< Above 0: its sigma.
    int32_t peakSpacing = 4;             ///< At least 0: peak suppression radius and least distance of chosen shifts.
    int32_t maxOffsets = 60;             ///< At least 1: most dominant shifts.
    int32_t coarseSolveMode = 1;         ///< 1 alpha expansion, 0 local pass, at the working resolution.
    int32_t refineSolveMode = 0;         ///< The same for the full-resolution refinement.
    int32_t coarsePasses = 8;            ///< At least 0.
    int32_t refinePasses = 2;            ///< At least 0.
    int32_t blendSetting1 = 40;          ///< At least 0: first setting of the Poisson blend.
    int32_t blendSetting2 = 0;           ///< 0 to 8: second setting of the Poisson blend.
    int32_t threadCount = 0;             ///< Threads of the Poisson blend; 0 or less for every logical processor.
};

/// True only when every field holds a valid value. A NaN fails every float rule.
bool KXStructureShiftValidateParams(const KXStructureShiftPipelineParams& params);
