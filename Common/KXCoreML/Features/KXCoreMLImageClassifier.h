#pragma once

#include "Common/KXCoreML/Features/KXCoreMLClass.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Foundation/CFString.h"

#include <QList>

/// The photo classifier's model.
namespace KXCoreMLThingClassifier {
inline constexpr CFStringRef kPartialLabelingCSLModelID = CFSTR("tresnet_m");
}

/// The feature provider of the multi-label photo classifier: for one photo, the classes whose probability reaches its
/// threshold, in the product's class numbers. This library doesn't have the classifier's model, so it can't be given
/// an image.
class KXCoreMLImageClassifier : public KXCoreMLFeatureProvider {
public:
    KXCoreMLImageClassifier() = default;

    /// Borrowed for the classifier's life.
    int setImage(__KXImage* image);
    const QList<KXCoreMLClass>& classes() const { return mClasses; }

    int64_t batchCount() const override { return 1; }
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    QList<KXCoreMLClass> mClasses;
};
