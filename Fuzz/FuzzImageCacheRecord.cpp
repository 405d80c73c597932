// The image caches' index records and their totals record, JSON values of the cache's key-value store. A record that
// reads must write out and read back alike.
#include "Common/KXServices/ImageCache/KXImageCacheDatabase.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));

    KXImageCacheDatabase::Entry entry;
    if (entry.fromJson(text) == kKXNoError) {
        entry.dumpToString();
        KXImageCacheDatabase::Entry again;
        if (again.fromJson(entry.toJson()) != kKXNoError)
            std::abort();
        if (again.toJson() != entry.toJson())
            std::abort();
    }

    // The cache's own names for the totals. A size past 2^53 bytes may come back rounded once.
    KXImageCacheDatabase::MetaData totals {"size", "entries", 0, 0};
    if (totals.fromJson(text) == kKXNoError) {
        KXImageCacheDatabase::MetaData again {"size", "entries", 0, 0};
        KXImageCacheDatabase::MetaData third {"size", "entries", 0, 0};
        if (again.fromJson(totals.toJson()) != kKXNoError || third.fromJson(again.toJson()) != kKXNoError
            || third.size != again.size || again.entries != totals.entries)
            std::abort();
    }
    return 0;
}
