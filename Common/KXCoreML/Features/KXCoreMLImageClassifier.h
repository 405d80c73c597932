#pragma once

#include "Common/KXCoreML/Features/KXCoreMLClass.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Tensor/KXCoreMLShape.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFString.h"

#include <vector>

struct __CFArray;
struct __KXImage;

/// The photo classifier's model.
class KXCoreMLThingClassifier {
public:
    static constexpr CFStringRef kPartialLabelingCSLModelID = CFSTR("tresnet_m");
};

/// The feature provider of the multi-label photo classifier: for one photo, the classes whose probability (the
/// sigmoid of the model's logit) reaches the threshold, in the product's class numbers. The manifest's "classes" maps
/// output i to a class number (negative: not reported), and its "threshold" may replace the default 0.9. The photo is
/// squashed to the model's input size. One job uses it, on the inference worker; read `classes` after the job.
class KXCoreMLImageClassifier : public KXCoreMLFeatureProvider {
public:
    static constexpr float kDefaultThreshold = 0.9f;

    KXCoreMLImageClassifier() = default;
    ~KXCoreMLImageClassifier() override;

    /// An 8-bit RGB photo; retained.
    int setInputImage(__KXImage* image);
    const std::vector<KXCoreMLClass>& classes() const { return mClasses; }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return 1; }
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    void setClassMapping(const __CFArray* mapping);
    int createResizedImage(__KXImage* image, __KXProgress* progress, __KXImage*& out) const;

    KXSharedPtrC<__KXImage> mInputImage;
    float mThreshold = kDefaultThreshold;
    KXSharedPtrC<const __CFArray> mClassMapping;
    std::vector<KXCoreMLClass> mClasses;
    KXCoreMLShape mInputShape;
};
