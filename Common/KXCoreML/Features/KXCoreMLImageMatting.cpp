#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"

#include "Common/KXCoreImage/Masks/KXAIQuickMask.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXString.h"

int KXCoreMLImageMatting::latestVersion(int& version)
{
    int found = 0;
    KXString modelID;
    KX_TRY(KXCoreMLInferenceService::sharedInstance().latestModelIDForProblem(CFSTR("image-matting"), found, modelID));
    version = found == 2 ? 3 : found <= 0 ? 1 : found;
    return kKXNoError;
}

int KXCoreMLImageMatting::createRefinedMaskPixels(__KXImage*, KXAIQuickMask*, __KXImage*, int, int, uint64_t,
                                                  __KXProgress*, __KXImage*& out)
{
    out = nullptr;
    return KX_NOT_BUILT("image matting");
}
