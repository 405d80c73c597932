#pragma once

#include "Common/KXCoreML/Features/KXCoreMLFace.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXImage.h"

#include <utility>
#include <vector>

/// The landmark model's feature provider: each face is one batch, a 256 × 256 crop around its box (black beyond the
/// photo), and the model's 68 heatmaps give its landmarks, each at its heatmap's peak, in the photo's pixels. Fill it
/// with `addImage` before the job and read `facesForImage` after; in between only the inference worker touches it.
class KXCoreMLFaceLandmarker : public KXCoreMLFeatureProvider {
public:
    static constexpr int kInputSize = 256;

    void addImage(__KXImage* image, const std::vector<KXCoreMLFace>& faces);
    int64_t imageCount() const { return int64_t(mImages.size()); }
    const std::vector<KXCoreMLFace>& facesForImage(int64_t index) const { return mImages.at(size_t(index)).faces; }
    /// The crop of a face box that the model sees.
    static _KXRectF cropForFace(const _KXRectF& box);

    int willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, __KXProgress*) override { return 0; }
    int64_t batchCount() const override { return int64_t(mBatches.size()); }
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    struct Photo {
        KXImagePtr image;
        std::vector<KXCoreMLFace> faces;
        std::vector<_KXRectF> crops;
    };
    std::vector<Photo> mImages;
    /// (photo, face) of each batch.
    std::vector<std::pair<int64_t, int64_t>> mBatches;
};
