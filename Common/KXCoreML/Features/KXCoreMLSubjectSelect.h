#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"

#include <vector>

/// The subject-selection model's feature provider: each photo is one batch, prepared as the manifest's
/// "preprocessing" says; the model's mask becomes a 16-bit mask of the photo's region, valid when any of it reaches a
/// fifth of full scale. Fill it before the job, read it after; in between only the inference worker touches it.
class KXCoreMLSubjectSelect : public KXCoreMLFeatureProvider {
public:
    /// A mask sample above this holds a subject.
    static constexpr uint16_t kLeastSubjectSample = 13106;
    static constexpr int kPromptSize = 1288;

    KXCoreMLSubjectSelect();

    /// The result is to have `region` as its bounds.
    void addImage(KXSharedPtrC<__KXImage> image, __KXColorProfile* profile, _KXRect region);
    void addImage(KXSharedPtrC<__KXImage> image, __KXColorProfile* profile);
    int64_t imageCount() const { return int64_t(mImages.size()); }
    KXSharedPtrC<__KXImage> subjectImage(int64_t index) const { return mImages.at(size_t(index)).subjectImage; }
    bool subjectImageValid(int64_t index) const { return mImages.at(size_t(index)).valid; }
    void setValidateMask(bool validate) { mValidateMask = validate; }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return imageCount(); }
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;

private:
    struct Entry {
        KXSharedPtrC<__KXImage> image;
        KXColorProfilePtr colorProfile;
        KXSharedPtrC<__KXImage> subjectImage;
        bool valid = false;
        _KXRect region {};
        _KXRect sourceRect {};
        _KXRect canvasRect {};
    };

    KXCoreMLImagePreprocessor mPreprocessor;
    std::vector<Entry> mImages;
    KXImagePtr mPromptImage;
    bool mValidateMask = true;
};
