#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"

#include <string>
#include <vector>

/// Whether a target execution provider's outputs agree with the reference ones, and by how much they differ.
struct KXCoreMLValidationComparison {
    std::string failureCategory = "passed";
    std::string status = "passed";
    std::string outputName;
    double maxAbsError = 0;
    double meanAbsError = 0;
    double rmse = 0;
    double normalizedRMSE = 0;
    double p95AbsError = 0;
    double percentOverTolerance = 0;
    uint64_t comparedElements = 0;
    uint64_t failedSamples = 0;
    uint64_t warningSamples = 0;
    std::string notes;
};

/// Element by element in double precision, with errors relative to the size of the reference values. The first
/// missing, empty, misshapen or non-finite output ends the comparison.
KXCoreMLValidationComparison compareValidationOutputs(const std::vector<std::vector<KXCoreMLFeatureValue>>& reference,
                                                      const std::vector<std::vector<KXCoreMLFeatureValue>>& target,
                                                      double absoluteTolerance, double relativeTolerance);
bool isValidationFailure(uint64_t elements, double normalizedRMSE, double normalizedP95, double maxError);
bool isValidationWarning(uint64_t elements, double normalizedRMSE, double normalizedP95, double maxError);
/// 0 for element types without a C++ type here.
double tensorElementAsDouble(const KXCoreMLTensor& tensor, int64_t index);
