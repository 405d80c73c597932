// Settings archives of a document, in the binary form and the older property-list form: the parts, the summary and
// the snapshots. Whatever is read must write out again and read back alike.
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDate.h"
#include "Platform/Foundation/CFDictionary.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

/// Whether a value read back is the one that was written. A date that is not a number never equals itself, yet it is
/// kept bit for bit, so two such dates count as the same; everything else compares as CFEqual does.
bool sameValue(CFTypeRef first, CFTypeRef second)
{
    if (CFEqual(first, second))
        return true;
    if (!first || !second || CFGetTypeID(first) != CFGetTypeID(second))
        return false;
    if (const auto* date = CFCast<CFDate>(first))
        return std::isnan(CFDateGetAbsoluteTime(date)) && std::isnan(CFDateGetAbsoluteTime(CFCast<CFDate>(second)));
    if (const auto* array = CFCast<CFArray>(first)) {
        const auto* other = CFCast<CFArray>(second);
        const CFIndex count = CFArrayGetCount(array);
        if (CFArrayGetCount(other) != count)
            return false;
        for (CFIndex i = 0; i < count; ++i)
            if (!sameValue(CFArrayGetValueAtIndex(array, i), CFArrayGetValueAtIndex(other, i)))
                return false;
        return true;
    }
    if (const auto* dictionary = CFCast<CFDictionary>(first)) {
        const auto* other = CFCast<CFDictionary>(second);
        const CFIndex count = CFDictionaryGetCount(dictionary);
        if (CFDictionaryGetCount(other) != count)
            return false;
        std::vector<CFStringRef> keys(static_cast<size_t>(count));
        std::vector<CFTypeRef> values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
        for (CFIndex i = 0; i < count; ++i) {
            const CFTypeRef value = CFDictionaryGetValue(other, keys[size_t(i)]);
            if (!value || !sameValue(values[size_t(i)], value))
                return false;
        }
        return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const CFDataPtr archive = __CFData::wrap(bytes, CFIndex(size));
    const PCStackArchive reader;

    // The summary of a binary archive comes from its first section alone; that of the older form needs a document.
    PCStackSettings summary;
    const bool binary = size >= PCStackArchive::kMagicLength
                     && std::memcmp(bytes, PCStackArchive::kMagic, PCStackArchive::kMagicLength) == 0;
    if (binary) {
        const int summaryStatus = reader.createSettingsSummary(archive.get(), {}, summary);
        // A damaged archive must say so: as damaged data, or as the read that ran out of bytes.
        if (summaryStatus != kKXNoError && summaryStatus != kKXErrBadData && summaryStatus != kKXErrRead)
            std::abort();
    }

    CFMutableDictionaryRef info = nullptr;
    PCStackUserSnapshotMgrCollection* snapshots = nullptr;
    const int status = reader.createDocInfo(archive.get(), kPCStackArchivePartAll, info, snapshots);
    const CFDictionaryPtr heldInfo = CFDictionaryPtr::adopt(info);
    const PCStackUserSnapshotMgrCollectionPtr heldSnapshots = KXAdopt(snapshots);
    if (status != kKXNoError) {
        if (status != kKXErrBadData && status != kKXErrRead)
            std::abort();
        return 0;
    }

    CFDataRef written = nullptr;
    if (reader.createDocArchive(summary, true, heldInfo.get(), heldSnapshots.get(), written) != kKXNoError)
        return 0; // A snapshot without data can't be written, as it can't be read.
    const CFDataPtr heldWritten = CFDataPtr::adopt(written);
    CFMutableDictionaryRef again = nullptr;
    PCStackUserSnapshotMgrCollection* againSnapshots = nullptr;
    if (reader.createDocInfo(heldWritten.get(), kPCStackArchivePartAll, again, againSnapshots) != kKXNoError)
        std::abort(); // What was written can't be read back.
    const CFDictionaryPtr heldAgain = CFDictionaryPtr::adopt(again);
    const PCStackUserSnapshotMgrCollectionPtr heldAgainSnapshots = KXAdopt(againSnapshots);
    if (!sameValue(heldAgain.get(), heldInfo.get()) || bool(heldAgainSnapshots) != bool(heldSnapshots))
        std::abort();
    return 0;
}
