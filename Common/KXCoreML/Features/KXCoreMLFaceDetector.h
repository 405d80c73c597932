#pragma once

#include "Common/KXCoreML/Features/KXCoreMLFace.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"

#include <vector>

/// The face-detection model's feature provider: each photo, letterboxed into the model's 640 × 640 input, is one
/// batch; the model's candidates (x1, y1, x2, y2, score per row, in input pixels) from a score of 0.65 become faces in
/// the photo's pixels, after non-maximum suppression. Fill it with `addImage` before the job and read `facesForImage`
/// after; in between only the inference worker touches it.
class KXCoreMLFaceDetector : public KXCoreMLFeatureProvider {
public:
    static constexpr int kInputSize = 640;
    static constexpr float kScoreThreshold = 0.65f;
    static constexpr float kIoUThreshold = 0.25f;

    void addImage(__KXImage* image, __KXColorProfile* profile);
    int64_t imageCount() const { return int64_t(mImages.size()); }
    /// Throws std::out_of_range for an index outside the list.
    const std::vector<KXCoreMLFace>& facesForImage(int64_t index) const { return mImages.at(size_t(index)).faces; }
    /// Where photo `index` lies in the model's input, once its batch was prepared.
    _KXRect letterboxRect(int64_t index) const { return mImages.at(size_t(index)).letterboxRect; }

    int willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, __KXProgress*) override { return 0; }
    int64_t batchCount() const override { return imageCount(); }
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    struct Photo {
        KXImagePtr image;
        KXColorProfilePtr colorProfile;
        _KXRect letterboxRect {};
        _KXRect sourceBounds {};
        std::vector<KXCoreMLFace> faces;
    };
    std::vector<Photo> mImages;
};
