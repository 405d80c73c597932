#include "Common/KXCoreML/Features/KXCoreMLImageEncoder.h"

#include "Platform/Core/KXErrors.h"

int KXCoreMLImageEncoder::initializeWithColorProfile(__KXImage*, __KXColorProfile*)
{
    return KX_NOT_BUILT("the image encoder");
}

int KXCoreMLImageEncoder::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor&)
{
    return KX_NOT_BUILT("the image encoder");
}

int KXCoreMLImageEncoder::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                               const KXCoreMLTensor&)
{
    return KX_NOT_BUILT("the image encoder");
}
