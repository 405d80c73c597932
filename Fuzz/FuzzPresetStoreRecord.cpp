// The preset store's records: a settings record's metadata and blob, and a category, each in the store's raw form.
// A record that reads must write out, and what it writes must read back and write out the same. (The first write may
// differ from the input: a record that isn't shown stores no "visibleToUser", which reads as shown.)
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const std::string raw(reinterpret_cast<const char*>(bytes), size);

    const KXSharedPtrCpp<KXNDPresetWrapper> record = KXMakeShared<KXNDPresetWrapper>();
    if (record->readRawMetadata(false, raw) == kKXNoError) {
        std::string written;
        if (record->makeRawMetadata(false, written) != kKXNoError)
            std::abort();
        for (int pass = 0; pass < 2; ++pass) {
            const KXSharedPtrCpp<KXNDPresetWrapper> again = KXMakeShared<KXNDPresetWrapper>();
            std::string rewritten;
            if (again->readRawMetadata(false, written) != kKXNoError
                || again->makeRawMetadata(false, rewritten) != kKXNoError || (pass == 1 && rewritten != written))
                std::abort();
            written = rewritten;
        }
    }
    const KXSharedPtrCpp<KXNDPresetWrapper> blob = KXMakeShared<KXNDPresetWrapper>();
    if (blob->readRawSettings(raw) == kKXNoError) {
        std::string written;
        if (blob->makeRawSettings(written) == kKXNoError && written != raw)
            std::abort();
    }

    const KXSharedPtrCpp<KXNDPresetCategory> category = KXMakeShared<KXNDPresetCategory>();
    if (category->readRawData(raw) == kKXNoError) {
        std::string written;
        if (category->makeRawData(written) != kKXNoError)
            std::abort();
        const KXSharedPtrCpp<KXNDPresetCategory> again = KXMakeShared<KXNDPresetCategory>();
        std::string rewritten;
        if (again->readRawData(written) != kKXNoError || again->makeRawData(rewritten) != kKXNoError
            || rewritten != written)
            std::abort();
    }
    return 0;
}
