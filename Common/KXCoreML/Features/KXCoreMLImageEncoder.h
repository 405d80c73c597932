#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"

struct __KXColorProfile;
struct __KXImage;

/// The feature provider of models that take one RGB image and give one tensor, such as the image embeddings of
/// photos: it prepares the image as the model wants it and keeps the model's output for the caller to read after the
/// job. One job at a time uses it, on the inference worker.
class KXCoreMLImageEncoder : public KXCoreMLFeatureProvider {
public:
    /// The image to encode, in the colour space of `profile`.
    int initializeWithColorProfile(__KXImage* image, __KXColorProfile* profile);
    /// The model's output, once a job has run.
    const KXCoreMLTensor& latents() const { return mLatents; }

    int64_t batchCount() const override { return 1; }
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    KXCoreMLTensor mLatents;
};
