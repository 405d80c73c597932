#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"
#include "Platform/Core/KXSharedPtr.h"

struct __KXColorProfile;
struct __KXImage;

/// The feature provider of the safety checker: prepares the image as the manifest's "preprocessing" says and reads
/// the verdict from the model's first output element (flagged when greater than 0). The verdict starts as flagged,
/// so a checker whose model never gave an output counts as tripped. One job at a time uses it, on the inference
/// worker.
class KXCoreMLSafetyChecker : public KXCoreMLFeatureProvider {
public:
    KXCoreMLSafetyChecker();
    ~KXCoreMLSafetyChecker() override;

    void setInputPixels(__KXImage* pixels);
    void setInputColorProfile(__KXColorProfile* profile);
    bool hasHasNSFWConcepts() const { return mHasNSFWConcepts; }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return 1; }
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    KXCoreMLImagePreprocessor mPreprocessor;
    KXSharedPtrC<__KXImage> mInputPixels;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
    bool mHasNSFWConcepts = true;
};
