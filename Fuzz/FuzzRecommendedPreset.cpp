// The recommended-preset records kept in the vector databases: a magic, a version and sections of metadata and
// settings. A record that reads must write out and read back alike.
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const CFDataPtr record = __CFData::wrap(bytes, CFIndex(size));
    KXNDPresetWrapper* read = nullptr;
    if (KXCoreMLRecommendedPresetDatabase::createPresetFromData(record.get(), "KXFuzzPlugin", read) != kKXNoError) {
        if (read)
            std::abort();
        return 0;
    }
    const auto preset = KXAdopt(read);
    if (!preset)
        return 0; // A record of another version.
    CFDataRef written = nullptr;
    if (KXCoreMLRecommendedPresetDatabase::createDataFromPreset(preset.get(), written) != kKXNoError)
        return 0;
    const CFDataPtr heldWritten = CFDataPtr::adopt(written);
    KXNDPresetWrapper* again = nullptr;
    if (KXCoreMLRecommendedPresetDatabase::createPresetFromData(written, "KXFuzzPlugin", again) != kKXNoError || !again)
        std::abort();
    const auto heldAgain = KXAdopt(again);
    if (heldAgain->name() != preset->name() || heldAgain->pluginID() != preset->pluginID())
        std::abort();
    return 0;
}
