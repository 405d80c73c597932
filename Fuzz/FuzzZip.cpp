// Zip files: the directory, every entry's name and size, and its bytes.
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUnzip.h"
#include "Platform/Foundation/CFString.h"

#include <vector>

// Opens the input as a zip and walks its entries in directory order, asking for their names, sizes
// and bytes. A read that reports more bytes than its buffer holds aborts the process, which the
// fuzzer counts as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    constexpr uint64_t kLargestRead = 1 << 20;
    const CFURLPtr url = KXFuzzWriteFile(bytes, size, QStringLiteral("input.zip"));
    const KXSharedPtrC<__KXUnzip> unzip = KXAdoptC(KXUnzipCreate());
    if (KXUnzipOpen(unzip, url) != kKXNoError)
        return 0;
    uint64_t count = 0;
    KXUnzipGetFileCount(unzip, &count);
    std::vector<uint8_t> buffer;
    for (int status = KXUnzipSetFirstFileCurrent(unzip); status == kKXNoError;
         status = KXUnzipSetNextFileCurrent(unzip)) {
        const CFStringPtr name = KXAdoptC(KXUnzipGetCurrentFileNameCopy(unzip));
        KXUnzipFilePosition position;
        KXUnzipGetCurrentFilePosition(unzip, &position);
        uint64_t declared = 0;
        if (KXUnzipCurrentFileUncompressedSize(unzip, &declared) != kKXNoError)
            continue;
        // The declared size comes from the input, so it is capped before it sizes the buffer: 4
        // GiB declared gives 1048576 bytes.
        buffer.resize(std::min(declared, kLargestRead));
        uint64_t delivered = 0;
        if (KXUnzipReadCurrentFile(unzip, buffer.data(), buffer.size(), &delivered) == kKXNoError
            && delivered > buffer.size()) {
            std::abort();
        }
        if (name)
            KXUnzipSetFileCurrent(unzip, name);
        // With two entries of one name, the lookup by name may land on the other one, so the walk
        // resumes from the saved position.
        KXUnzipSetCurrentFilePosition(unzip, position);
    }
    return 0;
}
