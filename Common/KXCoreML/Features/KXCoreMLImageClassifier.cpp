#include "Common/KXCoreML/Features/KXCoreMLImageClassifier.h"

#include "Platform/Core/KXErrors.h"

int KXCoreMLImageClassifier::setImage(__KXImage* /*image*/)
{
    return KX_NOT_BUILT("photo classifier");
}

int KXCoreMLImageClassifier::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor&)
{
    return KX_NOT_BUILT("photo classifier");
}

int KXCoreMLImageClassifier::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                                  const KXCoreMLTensor&)
{
    return KX_NOT_BUILT("photo classifier");
}
