#include "Common/KXCoreML/Features/KXCoreMLImageGeneration.h"

#include "Platform/Core/KXErrors.h"

int KXCoreMLImageGeneration::createInpaint(const KXCoreMLImageGenerationParams&, __KXDocRawData*,
                                           KXSharedPtrC<__KXImage>, KXSharedPtrC<__KXImage>, bool, int, __KXProgress*,
                                           KXCoreMLImageGenerationResult& result)
{
    result.clear();
    return KX_NOT_BUILT("generative fill");
}

int KXCoreMLImageGeneration::createOutpaint(const KXCoreMLImageOutpaintParams&, __KXDocRawData*,
                                            KXSharedPtrC<__KXImage>, bool, int, __KXProgress*,
                                            KXCoreMLImageGenerationResult& result)
{
    result.clear();
    return KX_NOT_BUILT("generative outpainting");
}

int KXCoreMLImageGeneration::generationSize(const KXCoreMLImageGenerationParams& params)
{
    return params.generationID() == kKXCoreMLImageGenerationCloud ? 1024 : 512;
}
