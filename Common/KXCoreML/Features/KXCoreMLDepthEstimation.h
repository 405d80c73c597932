#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"

#include <vector>

/// One photo of a depth-estimation job and its result.
struct KXCoreMLDepthEstimationImageEntry {
    KXImagePtr image;
    KXColorProfilePtr colorProfile;
    /// 16-bit grey, over `region`; null until the output is decoded.
    KXImagePtr depthImage;
    _KXRect region {};
};

/// The depth-estimation model's feature provider: every input tensor receives the whole photo, preprocessed as the
/// model's manifest says, and every output becomes a 16-bit grey depth image normalised so that the nearest predicted
/// value is black and the farthest white, resampled to the entry's region. One instance serves one job.
class KXCoreMLDepthEstimation : public KXCoreMLFeatureProvider {
public:
    KXCoreMLDepthEstimation();

    /// The region is the image's bounds.
    void addImage(__KXImage* image, __KXColorProfile* profile);
    void addImage(__KXImage* image, __KXColorProfile* profile, _KXRect region);
    /// Borrowed; null until decoded. The index must be below `imageCount`.
    __KXImage* depthImageAtIndex(int64_t index) const;
    int64_t imageCount() const { return int64_t(mEntries.size()); }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return imageCount(); }
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    void dump(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, bool depth) const;

    KXCoreMLImagePreprocessor mPreprocessor;
    std::vector<KXCoreMLDepthEstimationImageEntry> mEntries;
};
