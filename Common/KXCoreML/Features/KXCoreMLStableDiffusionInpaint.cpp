#include "Common/KXCoreML/Features/KXCoreMLStableDiffusionInpaint.h"

#include "Common/KXCoreML/Features/KXCoreMLImageGeneration.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLManifest.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"
#include "Platform/Foundation/CFString.h"

#include <algorithm>

namespace {

/// The "text" of each element of the manifest's array under `key`, in order.
std::vector<KXString> promptTexts(CFDictionaryRef manifest, CFStringRef key)
{
    std::vector<KXString> texts;
    const CFArrayRef prompts = manifest->get<CFArrayRef>(key);
    if (!prompts)
        return texts;
    for (CFIndex i = 0; i < CFArrayGetCount(prompts); ++i) {
        const CFDictionaryRef prompt = CFCast<CFDictionary>(CFArrayGetValueAtIndex(prompts, i));
        const CFStringRef text = prompt ? prompt->get<CFStringRef>(CFSTR("text")) : nullptr;
        if (text)
            texts.emplace_back(text);
    }
    return texts;
}

} // namespace

std::vector<KXCoreMLImageGenerationMethod> KXCoreMLStableDiffusionInpaint::methods()
{
    return methods(CFString::make(QString::fromLatin1(KXCoreMLImageGeneration::kDiffusionInpaintProblem)).get());
}

std::vector<KXCoreMLImageGenerationMethod> KXCoreMLStableDiffusionInpaint::methods(CFStringRef problem)
{
    std::vector<KXCoreMLImageGenerationMethod> list;
    const QString language = KXLocaleGetDefaultLanguageCode();
    const CFStringPtr code = language.isEmpty() ? CFStringPtr() : CFString::make(language);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    for (const auto& [modelID, manifest] : service.manifests()) {
        const CFDictionaryRef dictionary = manifest.toCFDictionary();
        const CFDictionaryRef problems = dictionary ? dictionary->get<CFDictionaryRef>(CFSTR("problems")) : nullptr;
        if (!problems || CFDictionaryGetCount(problems) != 1 || !problem)
            continue;
        const CFDictionaryRef entry = problems->get<CFDictionaryRef>(problem);
        const CFNumberRef version = entry ? CFCast<CFNumber>(entry->value(CFSTR("version"))) : nullptr;
        if (!version)
            continue;
        KXCoreMLImageGenerationMethod method;
        method.generationID = KXCoreMLImageGenerationID((uint32_t(entry->get<int32_t>(CFSTR("version"), 0)) << 8)
                                                        | kKXCoreMLImageGenerationModeLocalDiffusion);
        if (CFStringRef text = nullptr;
            KXCoreMLExtractTranslatedString(code.get(), entry, CFSTR("display_name"), text) && text)
            method.name = KXString(text);
        method.modelID = modelID;
        KXCoreMLInferenceJob job;
        job.setModelID(modelID.toCFString());
        method.available = service.canScheduleJob(job);
        method.prompts = promptTexts(dictionary, CFSTR("prompts"));
        method.negativePrompts = promptTexts(dictionary, CFSTR("negative_prompts"));
        list.push_back(std::move(method));
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return KXCoreMLImageGeneration::precedes(a.generationID, b.generationID);
    });
    return list;
}
