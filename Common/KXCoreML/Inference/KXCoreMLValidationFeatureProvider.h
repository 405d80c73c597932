#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"

#include <vector>

/// Feeds a model its real samples and then random ones, the same on every run of the model, one sample per batch
/// item, and keeps deep copies of every output, so that two execution providers can be compared. One provider serves
/// one evaluation; it has no lock.
class KXCoreMLValidationFeatureProvider final : public KXCoreMLFeatureProvider {
public:
    using Sample = std::vector<KXCoreMLFeatureValue>;

    KXCoreMLValidationFeatureProvider(CFStringRef modelID, uint64_t randomCount, std::vector<Sample> inputs);

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return int64_t(mInputs.size()); }
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

    const std::vector<Sample>& inputs() const { return mInputs; }
    const std::vector<Sample>& outputs() const { return mOutputs; }

    /// The seed of random sample `index` of an input: from the model ID and the input name.
    uint64_t seedForInput(uint64_t index, CFStringRef name) const;

private:
    /// The stored input of that sample and name, or a status: 1005 for an index out of range, 1016 for none.
    int findInput(CFStringRef name, int64_t batchIndex, const KXCoreMLTensor*& tensor) const;

    CFStringPtr mModelID;
    uint64_t mRandomCount = 0;
    std::vector<Sample> mInputs;
    std::vector<Sample> mOutputs;
    bool mPrepared = false;
};

/// A deep copy.
int copyTensor(const KXCoreMLTensor& source, KXCoreMLTensor& destination);
/// Uniform values from a 64-bit Mersenne Twister: floats in [-1, 1), integers in [-8, 8]; zero bytes otherwise.
void fillRandomTensor(KXCoreMLTensor& tensor, uint64_t seed);
