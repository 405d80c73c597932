// Model archives in both containers, plain or scrambled: the index, the manifest, and every entry's bytes.
#include "Common/KXCoreML/Store/KXCoreMLArchiveReader.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    const CFURLPtr url = KXFuzzWriteFile(bytes, size, QStringLiteral("input.kxml"));
    KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
    if (KXCoreMLArchiveCreateReaderForURL(url, reader.out()) != kKXNoError)
        return 0;
    reader->manifest().problemSets();
    for (const CFStringPtr& name : reader->fileNames()) {
        CFDataPtr data;
        reader->extractDataCopy(name, data.out());
    }
    return 0;
}
