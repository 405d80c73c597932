#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"
#include "Platform/Foundation/CFDictionary.h"

#include <cstdint>
#include <vector>

/// Saves what a batch went in and came out as, for comparing engines and devices later: one binary property list per
/// batch in "+raw/<model>.kxml/examples" of the diagnostics folder, at most `kMaxSamplesPerModel` per model and
/// process. Best effort: a failure is logged and never reaches the evaluation.
class KXCoreMLValidationSamples {
public:
    static constexpr int kMaxSamplesPerModel = 25;

    static void writeValidationSample(CFStringRef modelID, uint64_t jobID, uint64_t batchIndex,
                                      const std::vector<KXCoreMLFeatureValue>& inputs,
                                      const std::vector<KXCoreMLFeatureValue>& outputs);
    /// Whether the model may write one more sample; each answer of true uses up one of its slots.
    static bool claimValidationSampleSlot(CFStringRef modelID);
    /// Null when a part of it can't be made.
    static CFMutableDictionaryPtr createValidationSampleDictionary(CFStringRef modelID, uint64_t jobID,
                                                                   uint64_t batchIndex,
                                                                   const std::vector<KXCoreMLFeatureValue>& inputs,
                                                                   const std::vector<KXCoreMLFeatureValue>& outputs);
};
