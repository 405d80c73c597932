#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"

#include <vector>

/// One photo of a horizon-levelling job and its result.
struct KXCoreMLAutoLevelImageEntry {
    KXImagePtr image;
    KXColorProfilePtr colorProfile;
    /// Degrees; 0 until the output is read.
    float angle = 0;
};

/// The horizon-levelling model's feature provider: its "input" receives each photo, preprocessed as the model's
/// manifest says, and its "angle" output, the rotation in degrees that levels the photo, is kept per photo as the model
/// gives it. One instance serves one job; the caller fills it, waits for the job and then reads the angles.
class KXCoreMLAutoLevel : public KXCoreMLFeatureProvider {
public:
    KXCoreMLAutoLevel();

    /// Either may be null.
    void addImage(__KXImage* image, __KXColorProfile* profile);
    /// The index must be below `imageCount`.
    float angleForImage(int64_t index) const { return mEntries[size_t(index)].angle; }
    int64_t imageCount() const { return int64_t(mEntries.size()); }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return imageCount(); }
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    /// An "angle" that isn't at least one float32 is refused with kKXErrBadFormat, and the angle stays 0.
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    KXCoreMLImagePreprocessor mPreprocessor;
    std::vector<KXCoreMLAutoLevelImageEntry> mEntries;
};
