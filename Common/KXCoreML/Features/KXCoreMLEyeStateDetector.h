#pragma once

#include "Common/KXCoreML/Features/KXCoreMLFace.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"
#include "Platform/Core/KXImage.h"

#include <vector>

/// The eye-state model's feature provider: every eye that is large enough, well located and inside its photo is one
/// batch, a square crop twice the eye's width at the model's input size; the model's closed and open scores become
/// that eye's state. Eyes that aren't evaluated come back with both scores 0. Fill it with `addImage` before the job
/// and read `facesForImage` after; in between only the inference worker touches it.
class KXCoreMLEyeStateDetector : public KXCoreMLFeatureProvider {
public:
    KXCoreMLEyeStateDetector();

    void addImage(__KXImage* image, const std::vector<KXCoreMLFace>& faces);
    int64_t imageCount() const { return int64_t(mImages.size()); }
    const std::vector<KXCoreMLFace>& facesForImage(int64_t index) const { return mImages.at(size_t(index)).faces; }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return int64_t(mBatches.size()); }
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    struct Photo {
        KXImagePtr image;
        std::vector<KXCoreMLFace> faces;
    };
    struct Batch {
        int64_t eye = 0; ///< 0 the left, 1 the right.
        int64_t face = 0;
        int64_t photo = 0;
    };

    KXCoreMLImagePreprocessor mPreprocessor;
    std::vector<Photo> mImages;
    std::vector<Batch> mBatches;
};
